// ott_writer: the coder plug-in that writes a one-voice Song as a Nokia Smart Messaging
// ringtone of one SMS. The writing lives in ott.cpp.
#include "ott.h"

#include "tonebridge/plugin_api.h"

namespace {
constexpr int32_t kDllId = 0x2000012;
constexpr int32_t kKind = TB_KIND_CODER;
constexpr const char* kName = "Coder Nokia Smart Messaging";
constexpr const char* kFormatExt = ".ott";
constexpr const char* kVersion = "1.00";
constexpr const char* kDate = "13/12/2026";
} // namespace

extern "C" {

/// Identity getters: constant values; texts stay valid while the library is loaded and are
/// never released by the caller. Callable from any thread.
TB_DEFINE_IDENTITY(kKind, kDllId, kName, kVersion, kDate)
TB_EXPORT const char* GetFormatName(void) {
    return tonebridge::ott::kFormatName;
}
TB_EXPORT const char* GetFormatNameExt(void) {
    return kFormatExt;
}

/// What the coder writes: one voice, MIDI 60 to 107, the 32 tempos, one SMS.
TB_EXPORT const TbCoderProfile* GetCoderProfile(void) {
    return &tonebridge::ott::profile();
}

/// Writes the Song (the caller's, only read) as one ringtone into a new buffer set of one
/// buffer, which the caller releases; *message then says when the tempo was rounded. A Song
/// the format cannot hold is refused: only *message is set (malloc'd, the caller's), saying
/// what to do. Keeps no state; any thread.
TB_EXPORT int32_t TB_CALL Code(const Song* song, uint8_t*** buffers, uint32_t** sizes,
                               uint32_t* count, char** message) {
    return tonebridge::ott::encode(song, buffers, sizes, count, message);
}

} // extern "C"
