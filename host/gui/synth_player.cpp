#include "synth_player.h"

#include "gui_texts.h"

#ifdef TB_HAVE_SOUND_OUTPUT
#include <fluidsynth.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string_view>
#endif

namespace tonebridge::gui {

#ifdef TB_HAVE_SOUND_OUTPUT

namespace {

/// Tried in order: the sound server (PulseAudio, or PipeWire's stand-in for it), then the
/// device itself. The synthesizer library's audio drivers only carry samples here.
constexpr std::array<const char*, 2> kAudioDrivers = {"pulseaudio", "alsa"};
constexpr const char* kSettingDriver = "audio.driver";
constexpr const char* kSettingRate = "synth.sample-rate";
constexpr const char* kFileDriver = "file";
constexpr float kSampleScale = 1.0f / 32768.0f;

const char* envValue(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

} // namespace

struct SynthPlayer::State {
    WaveSound sound;
    std::size_t frames = 0;
    std::atomic<std::size_t> next{0}; ///< the next frame to play; frames at the end
    fluid_settings_t* settings = nullptr;
    fluid_audio_driver_t* driver = nullptr;
    /// The "file" driver: the samples are written at once, and the sound lasts as long as it
    /// would on a device.
    std::chrono::steady_clock::time_point fileEnd;
    bool toFile = false;

    ~State() {
        // The driver first: it is the thread that reads the samples.
        if (driver != nullptr) {
            delete_fluid_audio_driver(driver);
        }
        if (settings != nullptr) {
            delete_fluid_settings(settings);
        }
    }

    /// The driver's callback, on its own thread: the next len frames into the (zeroed) left
    /// and right buffers. A mono sound plays on both; a sound of more channels gives its
    /// first two.
    static int fill(void* data, int len, int /*nfx*/, float* /*fx*/[], int nout, float* out[]) {
        auto* state = static_cast<State*>(data);
        const uint16_t channels = state->sound.channels;
        std::size_t frame = state->next.load();
        for (int i = 0; i < len && frame < state->frames; ++i, ++frame) {
            const int16_t* at = state->sound.samples.data() + frame * channels;
            const float left = static_cast<float>(at[0]) * kSampleScale;
            const float right = channels > 1 ? static_cast<float>(at[1]) * kSampleScale : left;
            if (nout > 0) {
                out[0][i] = left;
            }
            if (nout > 1) {
                out[1][i] = right;
            }
        }
        state->next.store(frame);
        return FLUID_OK;
    }
};

bool SynthPlayer::available() {
    return true;
}

std::unique_ptr<SynthPlayer> SynthPlayer::start(WaveSound sound, std::string* error) {
    auto state = std::make_unique<State>();
    state->frames = sound.channels > 0 ? sound.samples.size() / sound.channels : 0;
    state->sound = std::move(sound);
    const char* named = envValue(kAudioDriverVariable);
    if (named != nullptr && std::string_view(named) == kFileDriver) {
        // Raw samples as they are, for the tests to listen to.
        const char* out = envValue(kAudioFileVariable);
        std::ofstream file(out != nullptr ? out : "", std::ios::binary);
        file.write(reinterpret_cast<const char*>(state->sound.samples.data()),
                   static_cast<std::streamsize>(state->sound.samples.size() * sizeof(int16_t)));
        if (!file) {
            *error = text::kPlayNoAudioDevice;
            return nullptr;
        }
        state->toFile = true;
        state->fileEnd = std::chrono::steady_clock::now() +
                         std::chrono::milliseconds(state->frames * 1000 / state->sound.rate);
        return std::unique_ptr<SynthPlayer>(new SynthPlayer(std::move(state)));
    }
    state->settings = new_fluid_settings();
    if (state->settings == nullptr) {
        *error = text::kPlayNoAudioDevice;
        return nullptr;
    }
    fluid_settings_setnum(state->settings, kSettingRate, state->sound.rate);
    const auto tryDriver = [&](const char* driver) {
        fluid_settings_setstr(state->settings, kSettingDriver, driver);
        state->driver = new_fluid_audio_driver2(state->settings, &State::fill, state.get());
        return state->driver != nullptr;
    };
    if (named != nullptr) {
        tryDriver(named);
    } else {
        for (const char* driver : kAudioDrivers) {
            if (tryDriver(driver)) {
                break;
            }
        }
    }
    if (state->driver == nullptr) {
        *error = text::kPlayNoAudioDevice;
        return nullptr;
    }
    return std::unique_ptr<SynthPlayer>(new SynthPlayer(std::move(state)));
}

bool SynthPlayer::finished() const {
    if (m_state->toFile) {
        return std::chrono::steady_clock::now() >= m_state->fileEnd;
    }
    return m_state->next.load() >= m_state->frames;
}

#else // no sound output in this build

struct SynthPlayer::State {};

bool SynthPlayer::available() {
    return false;
}

std::unique_ptr<SynthPlayer> SynthPlayer::start(WaveSound, std::string* error) {
    *error = text::kPlayNoSynth;
    return nullptr;
}

bool SynthPlayer::finished() const {
    return true;
}

#endif

SynthPlayer::SynthPlayer(std::unique_ptr<State> state) : m_state(std::move(state)) {}

SynthPlayer::~SynthPlayer() = default;

} // namespace tonebridge::gui
