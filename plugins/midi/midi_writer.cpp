// The coder plug-in that writes a Song as a Standard MIDI File: its identity and its exports.
// The serialising lives in midi_file.cpp.
#include "midi_file.h"

#include "tonebridge/coder_profile.h"
#include "tonebridge/plugin_api.h"
#include "tonebridge/plugin_ids.h"
#include "tonebridge/smf.h"

namespace {
constexpr int32_t kKind = TB_KIND_CODER;
// Fixed: the host's preview finds the MIDI writer by this identifier.
constexpr int32_t kDllId = tonebridge::kMidiWriterId;
constexpr const char* kName = "Coder Midi";
constexpr const char* kVersion = "1.00";
constexpr const char* kDate = "20/06/2002";
constexpr const char* kFormatName = "Midi";
constexpr const char* kFormatExt = ".mid";

/// A Standard MIDI File holds any Song; a ringtone made for it lasts kRingtoneSeconds.
constexpr TbCoderProfile kProfile = {
    sizeof(TbCoderProfile),
    tonebridge::smf::kChannelCount,
    TB_KEEPS_ANY_TIMING | TB_KEEPS_VOLUME | TB_KEEPS_PROGRAM | TB_KEEPS_DRUMS |
        TB_KEEPS_TEMPO_CHANGES | TB_KEEPS_TITLE | TB_KEEPS_TIES | TB_KEEPS_POLYPHONY,
    {0, tonebridge::smf::kMaxKey},
    {0, tonebridge::smf::kMaxKey},
    0,
    0,
    0,
    0,
    0,
    0,
    nullptr,
    0,
    0,
    UINT16_MAX,
    0,
    tonebridge::kRingtoneSeconds,
    0,
};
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

/// What the coder writes: the plug-in's constant profile; any thread.
TB_EXPORT const TbCoderProfile* GetCoderProfile(void) {
    return &kProfile;
}

/// Writes the Song (the caller's, only read) as one file into a new buffer set of one buffer,
/// which the caller releases. On failure only *message is set (malloc'd, the caller's).
/// Keeps no state between calls; may be entered from several threads at once.
TB_EXPORT int32_t TB_CALL Code(const Song* song, uint8_t*** buffers, uint32_t** sizes,
                               uint32_t* count, char** message) {
    return tonebridge::midi::encode(song, buffers, sizes, count, message);
}

} // extern "C"
