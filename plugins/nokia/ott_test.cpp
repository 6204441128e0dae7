// Nokia Smart Messaging: the golden files read to their notes and write back to their bytes,
// every bad input refused quickly with the bit at fault, the writer at the edges of its profile.
#include "imelody.h"
#include "ott.h"
#include "text_test_support.h"

#include "tonebridge/test_data.h"

#include <chrono>

namespace tonebridge::ott {
namespace {

using text::test::Heard;
using text::test::heard;

/// Time a bad input may take: a release build refuses the largest (1 MB) in about a millisecond;
/// this leaves room for debug and sanitizer builds on a busy machine while still catching work
/// that grows faster than the input.
constexpr long kMaxMillis = 500;

// Returns the named file under ott/ in the test data as a byte string; built from the iterator
// range, so zero bytes inside the bitstream are kept.
std::string golden(const char* file) {
    const std::vector<uint8_t> bytes = test::testData(std::string("ott/") + file);
    return {bytes.begin(), bytes.end()};
}

/// parse, timed: a bad input must be refused within a few milliseconds.
bool timedParse(bool (*fn)(std::string_view, text::Tune&, std::string&), const std::string& in,
                text::Tune& tune, std::string& error) {
    // Uses steady_clock because it never jumps with the wall clock; the limit is checked with
    // EXPECT, not ASSERT, so the parse result still reaches the caller's own checks.
    const auto start = std::chrono::steady_clock::now();
    const bool ok = fn(in, tune, error);
    const auto took = std::chrono::steady_clock::now() - start;
    // duration_cast truncates, so a parse taking 499.9 ms counts as 499 and passes.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), kMaxMillis);
    return ok;
}

// Each golden file is read and its title, tempo, notes and volumes are checked. It must also be
// accepted by parseRng, written back, and read again to the same notes, title and velocities.
TEST(OttRead, GoldenFilesReadToTheirNotesAndWriteBackToTheirBytes) {
    struct Golden {
        const char* file;
        const char* title;
        uint32_t bpm;
        std::vector<Heard> notes;
        std::vector<uint32_t> volumes;
        // Only when set is the written result compared byte for byte with the file.
        bool canonical; // the writer's own output
    };
    const std::vector<Golden> all = {
        {"ode_to_joy.ott",
         "Ode to Joy",
         100,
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
         std::vector<uint32_t>(15, kDefaultVolume),
         true},
        // Pattern A played twice (its second pass starts in the scale its first pass left),
        // then B; styles read, not applied.
        {"loops.ott",
         "Loops",
         125,
         {{72, 0, 480},
          {91, 720, 360},
          {84, 1080, 480},
          {91, 1800, 360},
          {69, 2160, 640},
          {71, 2800, 105}},
         {10, 10, 10, 10, 3, 3},
         false},
    };
    for (const Golden& g : all) {
        SCOPED_TRACE(g.file);
        const std::string bytes = golden(g.file);
        text::Tune tune;
        std::string error;
        ASSERT_TRUE(parse(bytes, tune, error)) << error;
        EXPECT_EQ(tune.name, g.title);
        EXPECT_EQ(tune.bpm, g.bpm);
        EXPECT_EQ(heard(tune), g.notes);
        std::vector<uint32_t> volumes;
        for (const text::TuneNote& note : tune.notes) {
            // Velocities are compared through imelody::volumeOf, on the same scale as
            // kDefaultVolume and the 10 and 3 expected for loops.ott.
            volumes.push_back(imelody::volumeOf(note.velocity));
        }
        EXPECT_EQ(volumes, g.volumes);
        text::Tune again;
        // A genuine Smart Messaging bitstream must pass parseRng's check, since a .rng file may
        // hold this format.
        ASSERT_TRUE(parseRng(bytes, again, error)) << error;

        std::string written;
        // Starts true, so EXPECT_FALSE below proves write cleared the flag rather than leaving it
        // untouched.
        bool rounded = true;
        ASSERT_TRUE(write(tune, written, rounded, error)) << error;
        EXPECT_FALSE(rounded);
        // loops.ott uses two patterns and a loop, while write emits one pattern. Its bytes can
        // therefore differ, and only its notes are compared after the second read.
        if (g.canonical) {
            EXPECT_EQ(written, bytes);
        }
        ASSERT_TRUE(parse(written, again, error)) << error;
        EXPECT_EQ(heard(again), g.notes);
        EXPECT_EQ(again.name, g.title);
        for (std::size_t i = 0; i < again.notes.size(); ++i) {
            EXPECT_EQ(again.notes[i].velocity, tune.notes[i].velocity) << i;
        }
    }
}

// A run of width bits starting at bit, counted from the most significant bit of byte 0, to be
// overwritten with the low width bits of value.
struct Field {
    uint64_t bit;
    unsigned width;
    uint32_t value;
};

/// The ode's bytes with each field's bits set to its value.
std::string patched(std::initializer_list<Field> fields) {
    std::string bytes = golden("ode_to_joy.ott");
    for (const Field& f : fields) {
        for (unsigned i = 0; i < f.width; ++i) {
            const uint64_t bit = f.bit + i;
            // Example: bit 156 falls in byte 19, and 156 % 8 = 4 gives mask 0x08. Value bits go in
            // most significant first, so value 13 (1101) at bit 156 sets bits 156, 157 and 159 and
            // clears 158.
            const auto mask = static_cast<uint8_t>(0x80u >> (bit % 8));
            // Works on the byte as uint8_t so the masking behaves the same whether char is signed
            // or not.
            auto& byte = reinterpret_cast<uint8_t&>(bytes[bit / 8]);
            byte = ((f.value >> (f.width - 1 - i)) & 1u) ? byte | mask : byte & ~mask;
        }
    }
    return bytes;
}

TEST(OttRead, RefusesBadInputSayingWhere) {
    // Bit offsets in the ode: command-length 0, programming 8, sound 16, song type 23, title
    // length 26, title 30, pattern count 110, pattern header 118, instruction count 127, tempo
    // 135, style 143, scale 148, first note 153 (value at 156, duration at 160).
    struct Bad {
        const char* what;
        std::string bytes;
        const char* message;
        // Selects parseRng instead of parse, for inputs that only its plausibility check should
        // turn away.
        bool rng = false;
    };
    const std::vector<Bad> all = {
        {"empty file", "", "empty file"},
        {"command-length 0", patched({{0, 8, 0}}), "command-length 0 at bit 0"},
        {"command-length 255", patched({{0, 8, 255}}), "unknown command 0 at bit 333"},
        {"title past the data", golden("ode_to_joy.ott").substr(0, 6), "cut off in the title"},
        {"temporary song type", patched({{23, 3, 2}}), "song type 2 at bit 23"},
        {"note value 13", patched({{156, 4, 13}}), "note value 13 at bit 153"},
        {"note value 15", patched({{156, 4, 15}}), "note value 15 at bit 153"},
        {"duration 6", patched({{160, 3, 6}}), "duration 6 at bit 153"},
        {"duration 7", patched({{160, 3, 7}}), "duration 7 at bit 153"},
        {"255 patterns of loop 15", patched({{110, 8, 255}, {123, 4, 15}}),
         "cut off in the header of pattern 2 of 255"},
        {"unknown instruction", patched({{153, 3, 7}}), "unknown instruction 7 at bit 153"},
        {"another maker's .rng", "RIFF\x10\0\0\0RMIDdata", "another maker's .rng", true},
        {"UTF-16 text", std::string("\xFF\xFE\x41\0", 4), "another maker's .rng", true},
    };
    for (const Bad& bad : all) {
        text::Tune tune;
        std::string error;
        // Every refusal is also timed, which catches inputs like 255 patterns of loop 15 that
        // could otherwise expand into long work.
        EXPECT_FALSE(timedParse(bad.rng ? parseRng : parse, bad.bytes, tune, error)) << bad.what;
        EXPECT_NE(error.find(bad.message), std::string::npos) << bad.what << ": " << error;
        // rfind at position 0 checks that the message starts with "error : ".
        EXPECT_EQ(error.rfind("error : ", 0), 0u) << bad.what;
    }
    // Every proper prefix of both golden files, from the empty string up to one byte short, must
    // be refused with a non-empty message.
    for (const char* file : {"ode_to_joy.ott", "loops.ott"}) {
        const std::string bytes = golden(file);
        for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
            text::Tune tune;
            std::string error;
            EXPECT_FALSE(timedParse(parse, bytes.substr(0, cut), tune, error)) << file << cut;
            EXPECT_FALSE(error.empty());
        }
    }
}

// Builds a tune from notes, defaulting to 100 bpm and no title.
text::Tune tuneOf(std::vector<text::TuneNote> notes, uint32_t bpm = 100, std::string name = "") {
    text::Tune tune;
    tune.name = std::move(name);
    tune.bpm = bpm;
    tune.notes = std::move(notes);
    return tune;
}

TEST(OttWrite, TakesTheProfilesEdgesAndRefusesBeyondThem) {
    struct Edge {
        const char* what;
        text::Tune tune;
        bool written;
        const char* message; // part of the refusal, or of nothing
    };
    // 480 is the length the ode's plain notes read back as at 100 bpm.
    const text::TuneNote quarter{0, 480, 72, 100};
    // 81 such notes titled "A" come to exactly kSmsBudget bytes. One more 12-bit note instruction
    // crosses it, and the result reaches 135.
    const std::vector<Edge> all = {
        {"lowest and highest key", tuneOf({{0, 480, 60, 100}, {0, 480, 107, 100}}), true, ""},
        {"below", tuneOf({{0, 480, 59, 100}}), false, "MIDI 59"},
        {"above", tuneOf({{0, 480, 108, 100}}), false, "MIDI 108"},
        {"whole, 32nd, dotted, double-dotted, 32nd triplet",
         tuneOf({{0, 1920, 72, 100},
                 {0, 60, 72, 100},
                 {0, 2880, 72, 100},
                 {0, 105, 72, 100},
                 {40, 40, 72, 100}}),
         true, ""},
        {"a 64th", tuneOf({{0, 30, 72, 100}}), false, "ringtone filter"},
        {"a rest only a split without two-thirds values makes", tuneOf({{660, 480, 72, 100}}), true,
         ""},
        {"a rest no pause makes", tuneOf({{7, 480, 72, 100}}), false, "ringtone filter"},
        {"133 bytes", tuneOf(std::vector<text::TuneNote>(81, quarter), 100, "A"), true, ""},
        {"135 bytes", tuneOf(std::vector<text::TuneNote>(82, quarter), 100, "A"), false,
         "one SMS holds a Nokia Smart Messaging ringtone of 133"},
    };
    for (const Edge& edge : all) {
        std::string out;
        std::string error;
        bool rounded = false;
        EXPECT_EQ(write(edge.tune, out, rounded, error), edge.written) << edge.what << error;
        // For cases that should be written, message is empty; find("") returns 0, so the check
        // passes whatever error holds.
        EXPECT_NE(error.find(edge.message), std::string::npos) << edge.what << ": " << error;
        if (!edge.written) {
            continue;
        }
        // Even an accepted tune must fit in one SMS.
        EXPECT_LE(out.size(), kSmsBudget);
        text::Tune back;
        ASSERT_TRUE(parse(out, back, error)) << edge.what << error;
        // Round trip: what is read back must sound like what was written.
        EXPECT_EQ(heard(back), heard(edge.tune)) << edge.what;
    }
}

TEST(OttWrite, RoundsTheTempoAndWritesVolumeOnlyWhereItChanges) {
    struct Case {
        uint32_t bpm;
        uint32_t written;
        bool rounded;
    };
    // 120 lies between 112 and 125 and is nearer 125 (5 against 8); 1 and 5000 fall outside
    // kTempos and take its ends, 25 and 900; 63 is in the table, so rounded stays false.
    for (const Case c :
         {Case{120, 125, true}, Case{1, 25, true}, Case{5000, 900, true}, Case{63, 63, false}}) {
        std::string out;
        std::string error;
        bool rounded = false;
        ASSERT_TRUE(write(tuneOf({{0, 480, 72, 100}}, c.bpm), out, rounded, error)) << error;
        text::Tune back;
        ASSERT_TRUE(parse(out, back, error)) << error;
        EXPECT_EQ(back.bpm, c.written);
        EXPECT_EQ(rounded, c.rounded);
    }
    // One velocity throughout: no volume instruction, the phone's own volume.
    std::string plain;
    std::string varied;
    std::string error;
    bool rounded = false;
    // Both notes share one velocity, so no volume instruction is expected, and the read-back
    // velocity is that of the default volume.
    ASSERT_TRUE(write(tuneOf({{0, 480, 72, 127}, {0, 480, 72, 127}}), plain, rounded, error));
    // Velocities 127 and 20 differ, so volume instructions must carry each one.
    ASSERT_TRUE(write(tuneOf({{0, 480, 72, 127}, {0, 480, 72, 20}}), varied, rounded, error));
    text::Tune back;
    ASSERT_TRUE(parse(plain, back, error));
    EXPECT_EQ(back.notes.at(0).velocity, imelody::velocityOf(kDefaultVolume));
    ASSERT_TRUE(parse(varied, back, error));
    // Compared as volumes because the velocity passes through the coarser volume scale and is not
    // restored exactly.
    EXPECT_EQ(imelody::volumeOf(back.notes.at(0).velocity), imelody::volumeOf(127));
    EXPECT_EQ(imelody::volumeOf(back.notes.at(1).velocity), imelody::volumeOf(20));
}

} // namespace
} // namespace tonebridge::ott
