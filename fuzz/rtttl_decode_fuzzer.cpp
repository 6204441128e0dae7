// Feeds arbitrary bytes to the RTTTL reader, with the checks of text_format_fuzz.h. The reader
// takes more than the writer writes (octaves 3 and 8, 64ths, two and three dots).
#include "rtttl.h"
#include "text_format_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const TextFormat kRtttl{tonebridge::rtttl::decode, tonebridge::rtttl::encode, false};
    return fuzzTextFormat(kRtttl, data, size);
}
