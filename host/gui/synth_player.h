// Playing a sound inside the program, on the system's sound server or device: the preview as
// the Wave audio coder renders it (see core::renderPreviewSound), read by wave_reader.h.
#pragma once

#include "wave_reader.h"

#include <memory>
#include <string>

namespace tonebridge::gui {

/// Names the audio driver to play on instead of trying the usual ones ("file" writes raw
/// 16-bit samples to the file kAudioFileVariable names: what the tests listen to).
inline constexpr const char* kAudioDriverVariable = "TONEBRIDGE_AUDIO_DRIVER";
inline constexpr const char* kAudioFileVariable = "TONEBRIDGE_AUDIO_FILE";

/// One sound playing; destroying it stops the sound at once.
class SynthPlayer {
public:
    /// True when this build can play sound itself.
    static bool available();
    /// Starts playing sound. Null when it cannot play; *error then says why (no audio
    /// device, say).
    static std::unique_ptr<SynthPlayer> start(WaveSound sound, std::string* error);
    ~SynthPlayer();
    SynthPlayer(const SynthPlayer&) = delete;
    SynthPlayer& operator=(const SynthPlayer&) = delete;

    /// True once the sound has played to its end.
    bool finished() const;

    struct State;

private:
    explicit SynthPlayer(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

} // namespace tonebridge::gui
