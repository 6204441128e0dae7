// Flipper Music Format: the golden files read to their notes, every bad input refused quickly
// with the line or note at fault, the writer at the edges of its profile.
#include "fmf.h"
#include "text_test_support.h"

#include "tonebridge/test_data.h"

#include <chrono>

namespace tonebridge::fmf {
namespace {

using text::test::Heard;
using text::test::heard;

/// Time a bad input may take: a release build refuses the largest (1 MB) in about a millisecond;
/// this leaves room for debug and sanitizer builds on a busy machine while still catching work
/// that grows faster than the input.
constexpr long kMaxMillis = 500;

std::string golden(const char* file) {
    const std::vector<uint8_t> bytes = test::testData(std::string("fmf/") + file);
    return {bytes.begin(), bytes.end()};
}

TEST(FmfRead, GoldenFilesAndBadInput) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<Heard> notes; // empty: refused
        const char* message;      // part of the refusal
    };
    const std::string head = "Filetype: Flipper Music Format\nVersion: 0\nBPM: 120\n"
                             "Duration: 4\nOctave: 5\n";
    std::string manyNotes;
    while (manyNotes.size() < (1u << 20)) {
        manyNotes += "C, ";
    }
    const std::vector<Case> all = {
        {"ode_to_joy.fmf",
         golden("ode_to_joy.fmf"),
         {{76, 0, 480},
          {76, 480, 480},
          {77, 960, 480},
          {79, 1440, 480},
          {79, 1920, 480},
          {77, 2400, 480},
          {76, 2880, 480},
          {74, 3360, 480},
          {72, 3840, 480},
          {72, 4320, 480},
          {74, 4800, 480},
          {76, 5280, 480},
          {76, 5760, 720},
          {74, 6480, 240},
          {74, 6720, 960}},
         ""},
        // Keys out of order, comments, CR LF, "_" for "#", lower case, 1/128, two and three
        // dots (112.5 ticks rounded up), spaces around the commas.
        {"features.fmf",
         golden("features.fmf"),
         {{61, 0, 240}, {63, 240, 210}, {119, 690, 15}, {19, 2145, 113}, {93, 2258, 240}},
         ""},
        {"empty file", "", {}, "no Filetype and no Notes"},
        {"missing Notes", head, {}, "no Notes line"},
        {"a second Notes", head + "Notes: C\nNotes: D\n", {}, "a second Notes at line 7"},
        {"another Filetype",
         "Filetype: Flipper Key\n" + head.substr(31) + "Notes: C\n",
         {},
         "bad Filetype"},
        {"BPM 0",
         head.substr(0, 42) + "BPM: 0\nDuration: 4\nOctave: 5\nNotes: C\n",
         {},
         "bad BPM \"0\" at line 3"},
        {"BPM 10^9",
         head.substr(0, 42) + "BPM: 1000000000\nDuration: 4\nOctave: 5\nNotes: C\n",
         {},
         "bad BPM"},
        {"duration 129", head + "Notes: C, 129C4\n", {}, "bad note \"129C4\" at note 2"},
        {"17 dots", head + "Notes: C4" + std::string(17, '.') + "\n", {}, "16 dots at most"},
        {"octave 99", head + "Notes: C99\n", {}, "(octaves 0 to 16)"},
        {"above MIDI 127", head + "Notes: G#9\n", {}, "above MIDI 127"},
        {"1 MB Notes line", head + "Notes: " + manyNotes + "\n", {}, "more than 32766 notes"},
        {"NUL byte", head + "Notes: C" + std::string(1, '\0') + "\n", {}, "at offset 81"},
        {"UTF-16 file",
         std::string("\xFF\xFE"
                     "F\0i\0",
                     6),
         {},
         "not Flipper Music text"},
        {"only pauses", head + "Notes: P, 2P\n", {}, "no note to play"},
    };
    for (const Case& c : all) {
        text::Tune tune;
        std::string error;
        const auto start = std::chrono::steady_clock::now();
        const bool ok = parse(c.text, tune, error);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), kMaxMillis)
            << c.what;
        EXPECT_EQ(ok, !c.notes.empty()) << c.what << ": " << error;
        if (ok) {
            EXPECT_EQ(heard(tune), c.notes) << c.what;
        } else {
            EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
        }
    }
    // The canonical file writes back to its bytes.
    text::Tune tune;
    std::string error;
    std::string out;
    ASSERT_TRUE(parse(golden("ode_to_joy.fmf"), tune, error));
    ASSERT_TRUE(write(tune, out, error)) << error;
    EXPECT_EQ(out, golden("ode_to_joy.fmf"));
}

TEST(FmfWrite, TakesTheProfilesEdgesAndRefusesBeyondThem) {
    struct Edge {
        const char* what;
        std::vector<text::TuneNote> notes;
        const char* message; // empty: written and read back to the same notes
    };
    const std::vector<Edge> all = {
        {"octaves 0 and 8", {{0, 480, 12, 100}, {0, 480, 119, 100}}, ""},
        {"below octave 0", {{0, 480, 11, 100}}, "MIDI 11"},
        {"above octave 8", {{0, 480, 120, 100}}, "MIDI 120"},
        {"whole, 1/128, dotted, double-dotted, six dots",
         {{0, 1920, 60, 100},
          {15, 15, 60, 100},
          {0, 2880, 60, 100},
          {0, 105, 60, 100},
          {0, 945, 60, 100}},
         ""},
        {"a triplet", {{0, 320, 60, 100}}, "no triplets"},
        {"a rest no pause makes", {{7, 480, 60, 100}}, "ringtone filter"},
    };
    for (const Edge& edge : all) {
        text::Tune tune;
        tune.bpm = 5000;
        tune.notes = edge.notes;
        std::string out;
        std::string error;
        const bool written = write(tune, out, error);
        EXPECT_EQ(written, *edge.message == '\0') << edge.what << ": " << error;
        EXPECT_NE(error.find(edge.message), std::string::npos) << edge.what << ": " << error;
        text::Tune back;
        if (written) {
            ASSERT_TRUE(parse(out, back, error)) << edge.what << ": " << error << "\n" << out;
            EXPECT_EQ(heard(back), heard(tune)) << edge.what;
            EXPECT_EQ(back.bpm, tune.bpm);
        }
    }
}

} // namespace
} // namespace tonebridge::fmf
