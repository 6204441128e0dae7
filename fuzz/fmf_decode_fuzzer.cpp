// Feeds arbitrary bytes to the Flipper Music reader, with the checks of text_format_fuzz.h. The
// reader takes more than the writer writes (octaves 9 to 16, lengths rounded to a tick).
#include "fmf.h"
#include "text_format_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const TextFormat kFmf{tonebridge::fmf::decode, tonebridge::fmf::encode, false};
    return fuzzTextFormat(kFmf, data, size);
}
