// fmf_writer: the coder plug-in that writes a one-voice Song as a Flipper Music Format file.
// The writing lives in fmf.cpp.
#include "fmf.h"

#include "tonebridge/plugin_api.h"

namespace {
constexpr int32_t kDllId = 0x2000013;
constexpr int32_t kKind = TB_KIND_CODER;
constexpr const char* kName = "Coder Flipper Music";
constexpr const char* kFormatExt = ".fmf";
constexpr const char* kVersion = "1.00";
constexpr const char* kDate = "13/12/2026";
} // namespace

extern "C" {

/// Identity getters: constant values; texts stay valid while the library is loaded and are
/// never released by the caller. Callable from any thread.
TB_DEFINE_IDENTITY(kKind, kDllId, kName, kVersion, kDate)
TB_EXPORT const char* GetFormatName(void) {
    return tonebridge::fmf::kFormatName;
}
TB_EXPORT const char* GetFormatNameExt(void) {
    return kFormatExt;
}

/// What the coder writes: one voice, octaves 0 to 8, no triplets, a 30-second ringtone.
TB_EXPORT const TbCoderProfile* GetCoderProfile(void) {
    return &tonebridge::fmf::profile();
}

/// Writes the Song (the caller's, only read) as one text into a new buffer set of one buffer,
/// which the caller releases. A Song the format cannot hold is refused: only *message is set
/// (malloc'd, the caller's), saying what to do. Keeps no state; any thread.
TB_EXPORT int32_t TB_CALL Code(const Song* song, uint8_t*** buffers, uint32_t** sizes,
                               uint32_t* count, char** message) {
    return tonebridge::fmf::encode(song, buffers, sizes, count, message);
}

} // extern "C"
