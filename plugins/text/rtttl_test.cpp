// RTTTL: every accept and refuse case of the format, pitch boundaries, canonical writing and
// round trips, and the bad inputs a reader must survive.
#include "rtttl.h"
#include "text_test_support.h"

#include <fstream>
#include <iterator>

namespace tonebridge::rtttl {
namespace {

using text::test::Heard;
using text::test::heard;

// Parses input and, on failure, reports the parser's message alongside the text. It still returns
// the partly filled tune, so callers must not trust its contents after a failed expectation.
text::Tune mustParse(const std::string& input) {
    text::Tune tune;
    std::string error;
    EXPECT_TRUE(parse(input, tune, error)) << input << ": " << error;
    return tune;
}

// Expects parse to refuse input and returns the refusal message, so tests can match the whole text
// or a fragment of it.
std::string refusal(const std::string& input) {
    text::Tune tune;
    std::string error;
    EXPECT_FALSE(parse(input, tune, error)) << input;
    return error;
}

// Writes tune and returns the text. It returns whatever is in out even when write fails, after
// reporting the writer's error.
std::string written(const text::Tune& tune) {
    std::string out;
    std::string error;
    EXPECT_TRUE(write(tune, out, error)) << error;
    return out;
}

// Pitches follow 12 × (octave + 1) + semitone. For example, c with the default o=5 is 12 × 6 = 72,
// and a#4 is 60 + 10 = 70.
TEST(RtttlRead, PitchConventionAndBoundaries) {
    EXPECT_EQ(mustParse("t:d=4,o=4,b=100:a").notes.at(0).key, 69); // a4 = MIDI 69
    EXPECT_EQ(mustParse("t:d=4,o=5,b=100:c").notes.at(0).key, 72);
    EXPECT_EQ(mustParse("t:d=4,o=5,b=100:c4").notes.at(0).key, 60);  // lowest
    EXPECT_EQ(mustParse("t:d=4,o=5,b=100:b7").notes.at(0).key, 107); // highest
    EXPECT_EQ(mustParse("t:d=4,o=5,b=100:h7").notes.at(0).key, 107); // h is b
    EXPECT_EQ(mustParse("t:d=4,o=5,b=100:a#4").notes.at(0).key, 70);
    // b#8 is b8 (119) raised one semitone to 120, which is past the highest key even though octave
    // 8 itself is accepted; the refusal counts notes from 1.
    EXPECT_NE(refusal("t:d=4,o=5,b=100:c,b#8").find("at note 2"), std::string::npos);
    EXPECT_NE(refusal("t:d=4,o=5,b=100:c2").find("(octaves 3 to 8)"), std::string::npos);
    EXPECT_NE(refusal("t:d=4,o=5,b=100:c9").find("(octaves 3 to 8)"), std::string::npos);
}

// Inputs the header lists as read beyond the canonical form. Lengths assume 480 ticks per quarter
// note.
TEST(RtttlRead, ReadsTunesAsBuzzerCollectionsWriteThem) {
    struct Case {
        const char* tune;
        uint8_t key;
        uint32_t length;
    };
    // Worked numbers: o=3 c is 12 × 4 = 48; b8 is 12 × 9 + 11 = 119; '_' reads as '#', so c_5 is
    // 73; eb5 is the sharp below e5, 76 − 1 = 75. A 64th is 480 / 16 = 30 ticks, and the leading
    // 64p becomes rest, not a note. c5... is 480 + 240 + 120 + 60 = 900; 32c... is 60 × (1 + 1/2 +
    // 1/4 + 1/8) = 112.5, which comes out as 113.
    const Case all[] = {
        {"t:d=4,o=3,b=100:c", 48, 480},      {"t:d=4,o=5,b=100:b3", 59, 480},
        {"t:d=4,o=5,b=100:b8", 119, 480},    {"t:d=4,o=5,b=100:c_5", 73, 480},
        {"t:d=4,o=5,b=100:eb5", 75, 480},    {"t:d=4,o=5,b=100:Bb4", 70, 480},
        {"t:d=4,o=5,b=100:64p,64c", 72, 30}, {"t:d=4,o=5,b=100:c5...", 72, 900},
        {"t:d=4,o=5,b=100:32c..", 72, 105},  {"t:d=4,o=5,b=100:32c...", 72, 113},
    };
    for (const Case& c : all) {
        const text::Tune tune = mustParse(c.tune);
        ASSERT_EQ(tune.notes.size(), 1u) << c.tune;
        EXPECT_EQ(tune.notes[0].key, c.key) << c.tune;
        EXPECT_EQ(tune.notes[0].length, c.length) << c.tune;
    }
    // A style value other than n, s or c still decodes with status kOk, but the message names the
    // setting and its place (setting 4).
    const text::test::Outcome styled = text::test::decodeText(decode, "t:d=4,o=5,b=100,s=4:c");
    EXPECT_EQ(styled.status, text::kOk);
    EXPECT_EQ(styled.message, "style \"s=4\" at setting 4 ignored (style n, s or c)");
    // Still refused: a length past three dots, a duration no player has, a cut-off note.
    EXPECT_NE(refusal("t:d=4,o=5,b=100:c....").find("(three dots at most)"), std::string::npos);
    EXPECT_NE(refusal("t:d=3,o=5,b=100:c").find("bad setting"), std::string::npos);
    EXPECT_NE(refusal("t:d=4,o=5,b=100:c,8").find("(no note letter)"), std::string::npos);
}

// With neither settings nor digits, the description's defaults apply: c at o=6 is 12 × 7 = 84, d=4
// gives 480 ticks, and b=63.
TEST(RtttlRead, DefaultsAreThoseOfTheDescription) {
    const text::Tune tune = mustParse("t::c");
    EXPECT_EQ(tune.bpm, 63u);
    EXPECT_EQ(tune.notes.at(0).key, 84);      // o=6
    EXPECT_EQ(tune.notes.at(0).length, 480u); // d=4
}

TEST(RtttlRead, AcceptsWhatRealFilesDo) {
    // d=8 makes c. 240 + 120 = 360 ticks; f# at o=5 is 72 + 6 = 78 and starts where c ends, at
    // 360.
    const std::vector<Heard> expected = {{72, 0, 360}, {78, 360, 240}};
    const char* const variants[] = {
        "t:d=8,o=5,b=100:c.,f#",                        // dot after the letter (no octave)
        "t:d=8,o=5,b=100:c5.,f#5",                      // dot after the octave
        "t:d=8,o=5,b=100:c.5,f#5",                      // dot before the octave
        "t:d=8,o=5,b=100:c5.,f5#",                      // # after the octave
        "T:D=8,O=5,B=100:C5.,F#5",                      // upper case
        " t : d = 8 ,\to=5,\r\nb=100 : c5. ,\n f#5 \n", // white space anywhere
        "t:d=8,o=5,b=100:c5.,f#5,",                     // trailing comma
        "t:d=8,o=5,b=100,x=7,volume=3:c5.,f#5",         // unknown settings are ignored
        "t:d=8,o=5,b=100,l=15,s=s:c5.,f#5",             // RTX loop and style
        "\xEF\xBB\xBFt:d=8,o=5,b=100:c5.,f#5",          // byte-order mark
    };
    for (const char* v : variants) {
        EXPECT_EQ(heard(mustParse(v)), expected) << v;
    }
    // Every note here spells its own duration and octave, so the missing settings part changes
    // nothing.
    EXPECT_EQ(heard(mustParse("t:8c5.,8f#5")), expected) << "no settings part";
}

TEST(RtttlRead, AcceptsAnyTempoFrom25To900AndLongNames) {
    EXPECT_EQ(mustParse("t:b=25:c").bpm, 25u);
    EXPECT_EQ(mustParse("t:b=900:c").bpm, 900u);
    EXPECT_EQ(mustParse("t:b=121:c").bpm, 121u);
    const std::string name = "A Rather Long Name, With A Comma In It";
    // Only the first colon ends the name, so commas and spaces inside the name are kept.
    EXPECT_EQ(mustParse(name + ":d=4:c").name, name);
}

TEST(RtttlRead, LengthsOfEveryDuration) {
    const text::Tune tune = mustParse("t:d=4,o=5,b=100:1c,2c,4c,8c,16c,32c,32c.,1c.");
    std::vector<uint32_t> lengths;
    for (const auto& n : tune.notes) {
        lengths.push_back(n.length);
    }
    // Each halving of the duration halves the ticks from 1920 for a whole note; a dot adds half,
    // so 32c. is 60 + 30 = 90 and 1c. is 2880.
    EXPECT_EQ(lengths, (std::vector<uint32_t>{1920, 960, 480, 240, 120, 60, 90, 2880}));
}

TEST(RtttlRead, PausesBecomeRestsAndTheTail) {
    // Pauses are not notes: p (480) and 8p (240) add up to the 720-tick rest before c, and p.
    // (720) is the rest before d. The trailing 2p (960) has no note after it, so it becomes the
    // tail.
    const text::Tune tune = mustParse("t:d=4,o=5,b=100:p,8p,c,p.,d,2p");
    ASSERT_EQ(tune.notes.size(), 2u);
    EXPECT_EQ(tune.notes[0].rest, 720u);
    EXPECT_EQ(tune.notes[1].rest, 720u);
    EXPECT_EQ(tune.tail, 960u);
}

TEST(RtttlRead, RefusalsNameTheTokenAndItsPlace) {
    // Digits before the letter that are not a listed duration refuse the note. The place counts
    // notes from 1, so 12c is note 7.
    EXPECT_EQ(refusal("t:d=4,o=5,b=100:c,d,e,f,g,a,12c"),
              "error : bad note \"12c\" at note 7 (durations 1, 2, 4, 8, 16, 32 or 64)");
    for (const char* d : {"3", "6", "12", "128"}) {
        EXPECT_EQ(refusal(std::string("t:d=4,o=5,b=100:c,") + d + "c"),
                  std::string("error : bad note \"") + d +
                      "c\" at note 2 (durations 1, 2, 4, 8, 16, 32 or 64)");
    }
    EXPECT_EQ(refusal("t:d=3,o=5,b=100:c"),
              "error : bad setting \"d=3\" at setting 1 (durations 1, 2, 4, 8, 16, 32 or 64)");
    EXPECT_EQ(refusal("t:d=4,o=9,b=100:c"),
              "error : bad setting \"o=9\" at setting 2 (octaves 3 to 8)");
    EXPECT_EQ(refusal("t:d=4,o=5,b=0:c"),
              "error : bad setting \"b=0\" at setting 3 (tempo 25 to 900)");
    EXPECT_EQ(refusal("t:d=4,o=5,b=100000:c"),
              "error : bad setting \"b=100000\" at setting 3 (tempo 25 to 900)");
    EXPECT_EQ(refusal("t:b=24:c"), "error : bad setting \"b=24\" at setting 1 (tempo 25 to 900)");
    EXPECT_EQ(refusal("t:b=901:c"), "error : bad setting \"b=901\" at setting 1 (tempo 25 to 900)");
    EXPECT_EQ(refusal("t:d4:c"), "error : bad setting \"d4\" at setting 1 (key=value)");
    EXPECT_EQ(refusal("t:d=4,o=5,b=100:c,8c99"),
              "error : bad note \"8c99\" at note 2 (octaves 3 to 8)");
    EXPECT_EQ(refusal("t:d=4,o=5,b=100:c,x"),
              "error : bad note \"x\" at note 2 (letters c d e f g a b h, p for a pause)");
    // A sharp on a pause has no hint in parentheses, unlike the other note refusals.
    EXPECT_EQ(refusal("t:d=4,o=5,b=100:p#"), "error : bad note \"p#\" at note 1");
    EXPECT_EQ(refusal("t:d=4,o=5,b=100:c,,d"), "error : empty note at note 2");
    // A second colon inside the notes part means a second tune, which is refused at the token
    // holding it.
    EXPECT_EQ(refusal("t:d=4,o=5,b=100:c,d,u:d=4:c"),
              "error : unexpected \":\" in \"u:d=4:c\" at note 3 (one tune per file)");
    EXPECT_EQ(refusal("t:d=4,o=5,b=100:"), "error : no notes; the tune is empty");
    EXPECT_EQ(refusal("t:d=4,o=5,b=100"), "error : no notes; the tune is empty");
    // A tune of pauses alone has notes in its text but none to play, so it is refused with its own
    // message.
    EXPECT_EQ(refusal("t:d=4,o=5,b=100:p,8p,2p"),
              "error : only pauses; the tune has no note to play");
}

TEST(RtttlRead, BadInputsEndInAClearMessage) {
    EXPECT_EQ(refusal(""), "error : empty file; an RTTTL tune is name:settings:notes");
    EXPECT_EQ(refusal(" \n\t"), "error : empty file; an RTTTL tune is name:settings:notes");
    // The length 8 is given explicitly because the bytes contain a zero. Bytes that are not text
    // are named in escaped form with their offset.
    EXPECT_EQ(refusal(std::string("\x7F"
                                  "ELF\x02\x01\x01\x00",
                                  8)),
              "error : not RTTTL text (byte \"\\x7F\" at offset 0)");
    EXPECT_EQ(refusal("just words"),
              "error : no \":\" after the name in \"just words\"; an RTTTL tune is "
              "name:settings:notes");

    // A 50 MB line: a name without its colon, a name too long, notes past the limit.
    const std::string big(50u << 20, 'a');
    EXPECT_NE(refusal(big).find("no \":\" after the name"), std::string::npos);
    EXPECT_NE(refusal(big + ":d=4:c").find("bytes (at most 255)"), std::string::npos);
    std::string manyNotes = "t:d=4,o=5,b=100:";
    for (int i = 0; i < 100000; ++i) {
        manyNotes += "c,";
    }
    // 100000 notes are refused at the first note past the limit, note 32767, rather than after
    // reading them all.
    EXPECT_EQ(refusal(manyNotes), "error : more than 32766 notes at note 32767");
    // Pauses are only time: a tune of the most notes, each followed by a silence the writer
    // spells as two pauses, reads, writes and reads back (found by fuzzing: pauses counted as
    // notes once made the written text unreadable).
    std::string spaced = "t:d=4,o=5,b=100:";
    // Each c is followed by two dotted whole pauses, 2 × 2880 = 5760 ticks of rest. Only the c
    // tokens count toward the note limit.
    for (std::size_t i = 0; i < text::kMaxNotes; ++i) {
        spaced += "c,1p.,1p.,";
    }
    const auto read = text::test::decodeText(decode, spaced);
    ASSERT_EQ(read.status, text::kOk) << read.message;
    const auto write = text::test::encodeSong(encode, *read.song);
    ASSERT_EQ(write.status, text::kOk) << write.message;
    EXPECT_EQ(text::test::decodeText(decode, write.text).status, text::kOk);
    // Pauses alone are bounded by the time they take.
    std::string pauses = "t:d=1,o=5,b=100:";
    for (int i = 0; i < 800000; ++i) {
        pauses += "p.,";
    }
    EXPECT_EQ(refusal(pauses),
              "error : the tune lasts more than 4473924 quarter notes at note 745655");
    // The most notes a Song holds still read and build a Song.
    std::string most = "t:d=4,o=5,b=100:";
    for (std::size_t i = 0; i < text::kMaxNotes; ++i) {
        most += "c,";
    }
    const auto outcome = text::test::decodeText(decode, most);
    EXPECT_EQ(outcome.status, text::kOk) << outcome.message;
    EXPECT_EQ(heard(*outcome.song).size(), text::kMaxNotes);
}

TEST(RtttlWrite, CanonicalText) {
    text::Tune tune;
    tune.name = "Scale";
    tune.bpm = 125;
    // Each entry is rest before the note, length, key and velocity in ticks of 480 a quarter. Four
    // of the six keys lie in octave 5, and the most common length is 240, hence o=5 and d=8. The
    // 120-tick rest is written as 16p and the 240-tick rest as p, and tail 480 becomes the closing
    // 4p.
    tune.notes = {{0, 240, 72, 100},   {0, 240, 74, 100},   {0, 360, 76, 100},
                  {120, 240, 77, 100}, {240, 480, 84, 100}, {0, 1920, 60, 100}};
    tune.tail = 480;
    // d=8 (most notes), o=5; dotted after the octave; p for rests; b not h.
    EXPECT_EQ(written(tune), "Scale:d=8,o=5,b=125:c,d,e.,16p,f,p,4c6,1c4,4p\n");
    // 71 is b4 and 70 is a#4: the writer spells 71 as b, not h, and picks o=4 because both keys
    // are in octave 4.
    tune.notes = {{0, 480, 71, 100}, {0, 480, 70, 100}};
    tune.tail = 0;
    EXPECT_EQ(written(tune), "Scale:d=4,o=4,b=125:b,a#\n");
}

TEST(RtttlWrite, DurationChoiceSavesDigits) {
    text::Tune tune;
    tune.name = "t";
    // Three sixteenths and four quarters: d=16 saves six digits, d=4 four.
    tune.notes = {{0, 120, 72, 100}, {0, 120, 72, 100}, {0, 120, 72, 100}, {0, 480, 72, 100},
                  {0, 480, 72, 100}, {0, 480, 72, 100}, {0, 480, 72, 100}};
    // The tune's bpm is never set, and the expected text writes b=120.
    EXPECT_EQ(written(tune), "t:d=16,o=5,b=120:c,c,c,4c,4c,4c,4c\n");
}

TEST(RtttlWrite, RefusesLengthsItCannotWrite) {
    text::Tune tune;
    tune.name = "t";
    std::string out;
    std::string error;
    // 420 ticks is 240 + 120 + 60: two dots on an eighth, which the writer refuses although the
    // reader accepts it.
    tune.notes = {{0, 420, 72, 100}}; // double-dotted eighth
    EXPECT_FALSE(write(tune, out, error));
    EXPECT_EQ(error, "error : note 1 lasts 420 ticks (480 a quarter); RTTTL holds whole to "
                     "thirty-second notes, plain or dotted (arrange it with the ringtone filter)");
    // A 30-tick rest would need a 64th pause, which the writer never writes, so the rest cannot be
    // split into pauses.
    tune.notes = {{0, 480, 72, 100}, {30, 480, 72, 100}};
    EXPECT_FALSE(write(tune, out, error));
    EXPECT_NE(error.find("the rest before note 2 lasts 30 ticks"), std::string::npos) << error;
}

TEST(RtttlRoundTrip, CanonicalTextComesBackByteForByte) {
    // The texts are already canonical, so decode then encode must reproduce every byte. Edges
    // covers the lowest and highest keys, the top tempo and the longest pause; Slow covers the
    // bottom tempo.
    const char* const tunes[] = {
        "Scale:d=8,o=5,b=125:c,d,e.,16p,f,p,4c6,1c4,4p\n",
        "Edges:d=32,o=4,b=900:c,b7,1p.,2c.\n",
        "Slow:d=1,o=6,b=25:c,d.,2e,32f#\n",
    };
    for (const char* tune : tunes) {
        const auto song = text::test::decodeText(decode, tune);
        ASSERT_EQ(song.status, text::kOk) << song.message;
        const auto back = text::test::encodeSong(encode, *song.song);
        ASSERT_EQ(back.status, text::kOk) << back.message;
        EXPECT_EQ(back.text, tune);
    }
}

std::string fileText(const std::string& path) {
    // Binary mode keeps line endings as stored, which the byte-for-byte comparison below depends
    // on. A file that fails to open fails the test and yields an empty string.
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(RtttlGolden, FilesReadToTheirNotesAndComeBackByteForByte) {
    const std::string dir = std::string(TB_TEXT_DATA_DIR) + "/rtttl/";
    // Ode to Joy, first phrase: e e f g g f e d c c d e e. d 8d 2d
    const auto ode = text::test::decodeText(decode, fileText(dir + "ode_to_joy.rtttl"));
    ASSERT_EQ(ode.status, text::kOk) << ode.message;
    const uint8_t keys[] = {76, 76, 77, 79, 79, 77, 76, 74, 72, 72, 74, 76, 76, 74, 74};
    const auto notes = heard(*ode.song);
    ASSERT_EQ(notes.size(), std::size(keys));
    for (std::size_t i = 0; i < notes.size(); ++i) {
        EXPECT_EQ(notes[i].key, keys[i]) << i;
    }
    // At 480 a quarter: e. is a dotted quarter (720), 8d an eighth (240) and 2d a half (960).
    EXPECT_EQ(notes[12].length, 720u);
    EXPECT_EQ(notes[13].length, 240u);
    EXPECT_EQ(notes[14].length, 960u);
    // The .rtx file goes through the same decode and encode as the .rtttl files and must also come
    // back byte for byte.
    for (const char* file : {"ode_to_joy.rtttl", "frere_jacques.rtttl", "greensleeves.rtx"}) {
        const std::string text = fileText(dir + file);
        const auto song = text::test::decodeText(decode, text);
        ASSERT_EQ(song.status, text::kOk) << file << ": " << song.message;
        const auto back = text::test::encodeSong(encode, *song.song);
        EXPECT_EQ(back.text, text) << file;
    }
}

} // namespace
} // namespace tonebridge::rtttl
