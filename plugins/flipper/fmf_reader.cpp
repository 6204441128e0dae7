// fmf_reader: the decoder plug-in for Flipper Music Format files. The reading lives in fmf.cpp.
#include "fmf.h"

#include "tonebridge/plugin_api.h"

namespace {
constexpr int32_t kDllId = 0x1000015;
constexpr int32_t kKind = TB_KIND_DECODER;
constexpr const char* kName = "Decoder Flipper Music";
constexpr const char* kInputExt = "fmf";
constexpr const char* kVersion = "1.00";
constexpr const char* kDate = "13/12/2026";
} // namespace

extern "C" {

/// Identity getters: constant values; texts stay valid while the library is loaded and are
/// never released by the caller. Callable from any thread.
TB_DEFINE_IDENTITY(kKind, kDllId, kName, kVersion, kDate)
TB_EXPORT const char* GetInputExt(void) {
    return kInputExt;
}

/// Reads the file at data (the caller's, only read) into a new Song in *song, which the caller
/// releases; name titles it (the format has no title). On failure *song is null and *message a
/// malloc'd text naming the line or note at fault. Keeps no state; any thread.
TB_EXPORT int32_t TB_CALL Decode(const uint8_t* data, uint32_t size, const char* name, Song** song,
                                 char** message) {
    return tonebridge::fmf::decode(data, size, name, song, message);
}

} // extern "C"
