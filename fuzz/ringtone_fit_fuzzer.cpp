// Arranges the Song the MIDI reader builds from arbitrary bytes for a GD phone (the first
// byte's low bit picks the GD75 or the GD85/95, its next bit asks for the hook), with the model's
// profile and a trial through the engine. Every Song must end in an arrangement that phone's
// coder accepts, within one SMS, or in a refusal with a message and no Song.
#include "engine_target.h"
#include "fuzz_support.h"
#include "lsp_writer.h"
#include "melody.h"
#include "midi_file.h"
#include "ringtone_fit.h"
#include "tonebridge/plugin_support.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace fit = tonebridge::fit;
    namespace lsp = tonebridge::lsp;
    if (size == 0 || size - 1 > UINT32_MAX) {
        return 0;
    }
    const bool gd75 = (data[0] & 1) == 0;
    const char* options = (data[0] & 2) != 0 ? "section=hook" : nullptr;
    Song* decoded = nullptr;
    char* message = nullptr;
    if (tonebridge::midi::decode(data + 1, static_cast<uint32_t>(size - 1), "fuzz", &decoded,
                                 &message) != 0) {
        std::free(message);
        return 0;
    }
    std::free(message);
    message = nullptr;
    tonebridge::SongPtr song(decoded);
    Song* filtered = nullptr;
    static const fit::test::EngineTarget gd75Target(tonebridge::gd::kGd75FormatId);
    static const fit::test::EngineTarget gd95Target(tonebridge::gd::kGd95FormatId);
    const fit::test::EngineTarget& target = gd75 ? gd75Target : gd95Target;
    const int32_t status = fit::filterFor(song.get(), &target.target, options, &filtered, &message);
    FUZZ_CHECK(message != nullptr && std::strlen(message) > 0);
    if (status != fit::kStatusOk) {
        FUZZ_CHECK(status == fit::kStatusFailed);
        FUZZ_CHECK(filtered == nullptr);
        std::free(message);
        return 0;
    }
    tonebridge::SongPtr arranged(filtered);
    tonebridge::fuzz::checkSongShape(arranged.get());
    uint8_t* stream = nullptr;
    uint32_t length = 0;
    char* coderMessage = nullptr;
    const int32_t coded = lsp::codeLsp(arranged.get(), lsp::descriptorFor(target.formatId), &stream,
                                       &length, &coderMessage);
    FUZZ_CHECK(coded == lsp::kCoderOk);
    FUZZ_CHECK(length <= target.profile.budgetBytes);
    std::free(stream);
    std::free(coderMessage);
    std::free(message);
    return 0;
}
