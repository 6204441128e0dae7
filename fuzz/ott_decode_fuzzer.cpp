// Feeds arbitrary bytes to the Nokia Smart Messaging reader, with the checks of
// text_format_fuzz.h. The reader takes ringtones the writer refuses (over one SMS, several
// tempos' worth of patterns), and the writer writes a velocity only where it changes.
#include "ott.h"
#include "text_format_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const TextFormat kOtt{tonebridge::ott::decode, tonebridge::ott::encode, false, false};
    return fuzzTextFormat(kOtt, data, size);
}
