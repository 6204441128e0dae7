// audio_writer_wav / _flac / _ogg / _mp3 / _m4r: coder plug-ins that play a Song with a General
// MIDI sound font and write what it sounds like as an audio file, for phones that play recorded
// sound rather than melody streams. Built five times from this source; TB_AUDIO_FORMAT_WAVE,
// _FLAC, _OGG, _MP3 or _M4R picks the identity. They hold no audio code: the audio engine
// (audio_engine.cpp) is loaded by file name the first time Code runs, so that loading the
// plug-ins costs a run that writes no audio nothing.
#include "audio_engine.h"
#include "engine_loader.h"

#include "tonebridge/plugin_api.h"
#include "tonebridge/plugin_ids.h"
#include "tonebridge/plugin_support.h"

#include <string>
#include <type_traits>

namespace {

using tonebridge::audio::Format;

#if defined(TB_AUDIO_FORMAT_WAVE)
constexpr int32_t kDllId = tonebridge::kWaveCoderId;
constexpr const char* kName = "Coder Wave";
constexpr const char* kFormatName = "Wave";
constexpr const char* kFormatExt = ".wav";
constexpr Format kFormat = Format::Wave;
#elif defined(TB_AUDIO_FORMAT_FLAC)
constexpr int32_t kDllId = 0x2000021;
constexpr const char* kName = "Coder FLAC";
constexpr const char* kFormatName = "FLAC";
constexpr const char* kFormatExt = ".flac";
constexpr Format kFormat = Format::Flac;
#elif defined(TB_AUDIO_FORMAT_OGG)
constexpr int32_t kDllId = 0x2000022;
constexpr const char* kName = "Coder Ogg Vorbis";
constexpr const char* kFormatName = "Ogg Vorbis";
constexpr const char* kFormatExt = ".ogg";
constexpr Format kFormat = Format::OggVorbis;
#elif defined(TB_AUDIO_FORMAT_MP3)
constexpr int32_t kDllId = 0x2000023;
constexpr const char* kName = "Coder MP3";
constexpr const char* kFormatName = "MP3";
constexpr const char* kFormatExt = ".mp3";
constexpr Format kFormat = Format::Mp3;
#elif defined(TB_AUDIO_FORMAT_M4R)
constexpr int32_t kDllId = 0x2000024;
constexpr const char* kName = "Coder iPhone ringtone";
constexpr const char* kFormatName = "iPhone ringtone";
constexpr const char* kFormatExt = ".m4r";
constexpr Format kFormat = Format::M4r;
#else
#error "define TB_AUDIO_FORMAT_WAVE, _FLAC, _OGG, _MP3 or _M4R"
#endif
constexpr int32_t kKind = TB_KIND_CODER;
constexpr const char* kVersion = "1.10";
constexpr const char* kDate = "13/12/2026";

constexpr int32_t kStatusFailed = 1;
/// Every MIDI channel can sound; a sound font plays any key, length, tempo and volume.
constexpr uint16_t kMaxVoices = 16;
constexpr TbKeyRange kAnyKey = {0, 127};
constexpr uint16_t kKeeps = TB_KEEPS_ANY_TIMING | TB_KEEPS_VOLUME | TB_KEEPS_PROGRAM |
                            TB_KEEPS_DRUMS | TB_KEEPS_TEMPO_CHANGES | TB_KEEPS_TIES |
                            TB_KEEPS_POLYPHONY;

/// Any Song a sound font plays, and a ringtone's length; every other field 0 (none, any).
constexpr TbCoderProfile makeProfile() {
    TbCoderProfile profile{};
    profile.size = sizeof(TbCoderProfile);
    profile.maxVoices = kMaxVoices;
    profile.keeps = kKeeps;
    profile.soloKeys = kAnyKey;
    profile.voiceKeys = kAnyKey;
    profile.ringtoneSeconds = tonebridge::audio::kRingtoneSeconds;
    return profile;
}
constexpr TbCoderProfile kProfile = makeProfile();

/// The loader's own words for why the engine did not load.
std::string loadFailure() {
#if defined(_WIN32)
    return "error " + std::to_string(GetLastError());
#else
    const char* reason = dlerror();
    return reason != nullptr ? reason : "";
#endif
}

} // namespace

extern "C" {

/// Identity getters: constant values; texts stay valid while the library is loaded and are
/// never released by the caller. Callable from any thread.
TB_DEFINE_IDENTITY(kKind, kDllId, kName, kVersion, kDate)
TB_EXPORT const char* GetFormatName(void) {
    return kFormatName;
}
TB_EXPORT const char* GetFormatNameExt(void) {
    return kFormatExt;
}
/// What the format keeps: anything a sound font plays, and a ringtone's length.
TB_EXPORT const TbCoderProfile* GetCoderProfile(void) {
    return &kProfile;
}

/// Renders the Song (the caller's, only read) with the system's General MIDI sound font into
/// one audio file: a buffer set of one buffer, which the caller releases. On failure only
/// *message is set (malloc'd, the caller's). The engine is loaded at every call and never
/// released. Keeps no state between calls; may be entered from several threads at once.
TB_EXPORT int32_t TB_CALL Code(const Song* song, uint8_t*** buffers, uint32_t** sizes,
                               uint32_t* count, char** message) {
    using namespace tonebridge;
    const LibraryHandle engine = gd::loadEngine(audio::kEngineBaseName, audio::kEngineFolder);
    if (engine == nullptr) {
        setMessage(message, (audio::kMessageNoEngine + loadFailure()).c_str());
        return kStatusFailed;
    }
    const auto code = findExport<audio::CodeAudioFn>(engine, audio::kEngineExportCode);
    if (code == nullptr) {
        setMessage(message, (std::string(audio::kMessageNoEngine) + audio::kMessageNoEngineEntry +
                             audio::kEngineBaseName)
                                .c_str());
        return kStatusFailed;
    }
    return code(song, static_cast<int32_t>(kFormat), buffers, sizes, count, message);
}

} // extern "C"

static_assert(std::is_same_v<decltype(&Code), TbCodeFn>, "Code matches the contract");
static_assert(std::is_same_v<decltype(&GetCoderProfile), TbGetCoderProfileFn>,
              "GetCoderProfile matches the contract");
