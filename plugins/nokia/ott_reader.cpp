// ott_reader / rng_reader: decoder plug-ins for Nokia Smart Messaging ringtones. A decoder
// declares one input extension, so this source is built once per extension; TB_NOKIA_OTT or
// TB_NOKIA_RNG picks the identity. The .rng reader first checks that the data is this
// bitstream (the extension is shared with other makers' formats). The reading lives in
// ott.cpp.
#include "ott.h"

#include "tonebridge/plugin_api.h"

namespace {
#if defined(TB_NOKIA_OTT)
constexpr int32_t kDllId = 0x1000013;
constexpr const char* kName = "Decoder Nokia Smart Messaging";
constexpr const char* kInputExt = "ott";
constexpr auto kDecode = tonebridge::ott::decode;
#elif defined(TB_NOKIA_RNG)
constexpr int32_t kDllId = 0x1000014;
constexpr const char* kName = "Decoder Nokia RNG";
constexpr const char* kInputExt = "rng";
constexpr auto kDecode = tonebridge::ott::decodeRng;
#else
#error "define TB_NOKIA_OTT or TB_NOKIA_RNG"
#endif
constexpr int32_t kKind = TB_KIND_DECODER;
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

/// Reads the ringtone at data (the caller's, only read) into a new Song in *song, which the
/// caller releases; name titles a ringtone that has none. On failure *song is null and *message
/// a malloc'd text naming the bit at fault. Keeps no state; any thread.
TB_EXPORT int32_t TB_CALL Decode(const uint8_t* data, uint32_t size, const char* name, Song** song,
                                 char** message) {
    return kDecode(data, size, name, song, message);
}

} // extern "C"
