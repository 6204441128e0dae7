// The arranging steps one by one, on small hand-made note lists and Songs.
#include "ringtone_fit.h"
#include "staged_target.h"
#include "wide_math.h"

#include "tonebridge/plugin_support.h"
#include "tonebridge/song_tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace fit = tonebridge::fit;
using tonebridge::SongBuilder;
using tonebridge::SongPtr;

namespace {

// Every note built here gets velocity 100 and its own start repeated in the fifth field, so only
// start, length and key vary between test notes.
fit::Note note(uint64_t start, uint64_t length, uint8_t key) {
    return {start, length, key, 100, start};
}

/// The target of a staged coder, from its own profile.
fit::Target targetOf(const char* coder) {
    // Builds the limits from the profile that the staged coder itself publishes, so the numbers
    // checked below are the ones that coder declares rather than values repeated here.
    return fit::targetOf(fit::test::stagedCoder(coder).profile);
}

} // namespace

// Commas, semicolons and runs of spaces all separate pairs, and the upper-case HOOK still yields
// Section::Hook.
TEST(Options, ParsesEveryKeyAndSeparator) {
    const fit::Target gd = targetOf(fit::test::kGd75Coder);
    fit::Options o;
    std::string error;
    ASSERT_TRUE(
        fit::parseOptions("track=3, voices=2;transpose=-12  tempo=100 section=HOOK", gd, o, error));
    EXPECT_EQ(o.track, 3);
    EXPECT_EQ(o.voices, 2);
    EXPECT_EQ(o.transpose, -12);
    EXPECT_EQ(o.tempo, 100u);
    EXPECT_EQ(o.section, fit::Section::Hook);
    // Reusing o after a full parse shows that a null string succeeds and clears every override
    // instead of keeping the previous call's values; a string of separators alone behaves the same
    // way.
    EXPECT_TRUE(fit::parseOptions(nullptr, gd, o, error));
    EXPECT_FALSE(o.overrides());
    EXPECT_TRUE(fit::parseOptions(" ;, ", gd, o, error));
    EXPECT_FALSE(o.overrides());
}

// An unknown key is reported by name after kMsgUnknownOption, while a known key with a bad value
// is reported as the whole pair after kMsgBadValue, so "voices=4" is echoed exactly as written.
TEST(Options, RefusesUnknownKeysAndBadValues) {
    const fit::Target gd = targetOf(fit::test::kGd75Coder);
    fit::Options o;
    std::string error;
    EXPECT_FALSE(fit::parseOptions("colour=red", gd, o, error));
    EXPECT_EQ(error, std::string(fit::kMsgUnknownOption) + "colour");
    // Each pair fails for its own reason: a voice count above the target's, or zero; a non-number;
    // a transpose of 49, beyond the allowed shift; a tempo above what the GD target accepts; a
    // section name that isn't known; and an empty value.
    for (const char* bad : {"voices=4", "voices=0", "track=x", "transpose=49", "tempo=600",
                            "section=end", "track="}) {
        EXPECT_FALSE(fit::parseOptions(bad, gd, o, error)) << bad;
        EXPECT_EQ(error, std::string(fit::kMsgBadValue) + bad);
    }
    // A text phone takes faster tempos than the GD phones.
    EXPECT_TRUE(fit::parseOptions("tempo=600", targetOf(fit::test::kRtttlCoder), o, error));
}

// The GD95 profile yields three voices, keys 60 to 83 and a 140-byte budget; lengths are in ticks
// at 480 a quarter, so the first and last RTTTL entries are 480 / 8 = 60 and 1920 × 3 / 2 = 2880.
TEST(Targets, KnowTheirLimits) {
    const fit::Target gd = targetOf(fit::test::kGd95Coder);
    EXPECT_EQ(gd.maxVoices, 3);
    EXPECT_EQ(gd.lowKey, 60);
    EXPECT_EQ(gd.highKey, 83);
    EXPECT_EQ(gd.budgetBytes, 140u);
    const fit::Target rtttl = targetOf(fit::test::kRtttlCoder);
    EXPECT_EQ(rtttl.highKey, 107);
    EXPECT_EQ(rtttl.lengths.front(), 60u);  // a thirty-second
    EXPECT_EQ(rtttl.lengths.back(), 2880u); // a dotted whole
    const fit::Target imy = targetOf(fit::test::kImelodyCoder);
    // 320 ticks is two thirds of a 480-tick quarter, a triplet length checked here only for
    // iMelody.
    EXPECT_NE(std::find(imy.lengths.begin(), imy.lengths.end(), 320u),
              imy.lengths.end()); // 2/3 quarter
    // 840 ticks is 480 + 240 + 120, a quarter with two dots at 480 ticks a quarter.
    EXPECT_NE(std::find(imy.lengths.begin(), imy.lengths.end(), 840u),
              imy.lengths.end());                        // double-dotted half
    EXPECT_TRUE(fit::targetOf(nullptr).lengths.empty()); // no profile: any Song
}

// Channel 9 holds drums, which are counted in drumNotes but given no voice, so the two pitched
// channels of the one track become two voices; ticks are rescaled from 96 to 480 a quarter, so the
// first 96-tick note becomes 480 ticks long.
TEST(Normalise, SplitsFormat0ByChannelLeavesOutDrumsAndFoldsTempos) {
    SongBuilder b(0, 96);
    b.addTrack();
    b.trackName("Song");
    b.tempo(500000);
    b.noteOn(0, 0, 72, 100);
    b.noteOn(0, 1, 48, 100);
    b.noteOn(0, 9, 36, 100);
    b.noteOff(96, 0, 72);
    b.noteOff(0, 1, 48);
    b.noteOff(0, 9, 36);
    b.tempo(250000); // twice as fast from here
    b.noteOn(0, 0, 74, 100);
    b.noteOff(96, 0, 74);
    b.endOfTrack();
    SongPtr song(b.release("x"));
    fit::Score score;
    std::string error;
    ASSERT_TRUE(fit::normalise(*song, score, error)) << error;
    ASSERT_EQ(score.voices.size(), 2u);
    EXPECT_EQ(score.drumNotes, 1u);
    EXPECT_EQ(score.firstTrackName, "Song");
    EXPECT_EQ(score.tempoMicros, 500000u); // both hold one quarter: the first wins
    // The order of the voices isn't asserted, so the channel-0 voice is picked by its channel
    // field.
    const fit::Voice& top = score.voices[0].channel == 0 ? score.voices[0] : score.voices[1];
    ASSERT_EQ(top.notes.size(), 2u);
    EXPECT_EQ(top.notes[0].start, 0u);
    EXPECT_EQ(top.notes[0].length, 480u);
    // The second note sounds half a second in and half as long at the kept tempo.
    EXPECT_EQ(top.notes[1].start, 480u);
    // After the tempo doubles to 250000 microseconds a quarter, the 96-tick note lasts 0.25 s,
    // which at the kept 500000 is half a quarter, 240 ticks; it begins at 0.5 s, which is tick
    // 480.
    EXPECT_EQ(top.notes[1].length, 240u);
}

// Format 2 tracks play one after another: each pattern is a 480-tick note followed by 480 ticks
// before its end of track, so the second pattern's note starts at 960.
TEST(Normalise, PlaysFormat2PatternsInOrder) {
    SongBuilder b(2, 480);
    for (uint8_t key : {60, 62}) {
        b.addTrack();
        b.noteOn(0, 0, key, 90);
        b.noteOff(480, 0, key);
        b.endOfTrack(480);
    }
    SongPtr song(b.release(nullptr));
    fit::Score score;
    std::string error;
    ASSERT_TRUE(fit::normalise(*song, score, error));
    ASSERT_EQ(score.voices.size(), 2u);
    EXPECT_EQ(score.voices[1].notes[0].start, 960u);
}

TEST(Normalise, NamesEachKindOfEmptiness) {
    // Builds a one-track format-1 song from fill, requires normalise to refuse it, and returns the
    // refusal text for comparison.
    const auto refusal = [](auto fill) {
        SongBuilder b(1, 480);
        b.addTrack();
        fill(b);
        b.endOfTrack();
        SongPtr song(b.release(nullptr));
        fit::Score score;
        std::string error;
        EXPECT_FALSE(fit::normalise(*song, score, error));
        return error;
    };
    // An empty track and a track of drums give different messages; drums are recognised both on
    // channel 9 and, on any other channel, by a track name such as "Drum kit".
    EXPECT_EQ(refusal([](SongBuilder&) {}), fit::kMsgNoNotes);
    EXPECT_EQ(refusal([](SongBuilder& b) {
                  b.noteOn(0, 9, 38, 90);
                  b.noteOff(10, 9, 38);
              }),
              fit::kMsgOnlyDrums);
    EXPECT_EQ(refusal([](SongBuilder& b) {
                  b.trackName("Drum kit");
                  b.noteOn(0, 2, 38, 90);
                  b.noteOff(10, 2, 38);
              }),
              fit::kMsgOnlyDrums);
    // A note whose on and off share a tick has zero length, and a song holding only such notes
    // gets its own message.
    EXPECT_EQ(refusal([](SongBuilder& b) {
                  b.noteOn(0, 0, 60, 90);
                  b.noteOff(0, 0, 60);
              }),
              fit::kMsgOnlyZeroLength);
    // A song whose only keys are 0 and 127 is refused as off the keyboard rather than as empty.
    EXPECT_EQ(refusal([](SongBuilder& b) {
                  b.noteOn(0, 0, 0, 90);
                  b.noteOff(10, 0, 0);
                  b.noteOn(0, 0, 127, 90);
                  b.noteOff(10, 0, 127);
              }),
              fit::kMsgOffKeyboard);
}

// Over 32 beats the first voice plays three-note chords, the second two eighths a beat in keys 70
// to 74, and the third one low note a beat; asking for one voice must pick the tune at position 1.
TEST(ChooseVoices, MelodyNameWinsElseTheLeastPolyphonicMiddleVoice) {
    fit::Score score;
    fit::Voice chords{1, 0, "Piano", 0, {}};
    fit::Voice tune{2, 1, "Flute", 73, {}};
    fit::Voice bass{3, 2, "Bass", 33, {}};
    for (uint64_t i = 0; i < 32; ++i) {
        for (uint8_t k : {55, 59, 62}) {
            chords.notes.push_back(note(i * 480, 480, k));
        }
        tune.notes.push_back(note(i * 480, 240, static_cast<uint8_t>(70 + i % 5)));
        tune.notes.push_back(note(i * 480 + 240, 240, static_cast<uint8_t>(72 + i % 3)));
        bass.notes.push_back(note(i * 480, 480, 36));
    }
    score.voices = {chords, tune, bass};
    EXPECT_EQ(fit::chooseVoices(score, 1, std::nullopt), std::vector<std::size_t>{1});
    // Renaming the chord voice "Lead vocal" makes it win over the tune, so a melody name outranks
    // the choice made from the notes.
    score.voices[0].name = "Lead vocal";
    EXPECT_EQ(fit::chooseVoices(score, 1, std::nullopt).front(), 0u);
    score.voices[0].name = "Piano";
    // The track argument is matched against each voice's first field, not its position: 3 picks
    // the bass, whose first field is 3, at position 2.
    EXPECT_EQ(fit::chooseVoices(score, 1, 3).front(), 2u); // track=4 given as index 3
    // Three voices: all registers differ.
    EXPECT_EQ(fit::chooseVoices(score, 3, std::nullopt).size(), 3u);
}

TEST(ChooseVoices, TheTuneBeatsItsOctaveDoublingAHarmonyBelowAndChordsAbove) {
    // A tune; a second voice a third below on most of its notes; a counter-melody doubling
    // that second voice an octave up (above the tune); piano chords reaching above the tune.
    fit::Voice tune{1, 0, "Track 2", 0, {}};
    fit::Voice second{2, 1, "Track 3", 0, {}};
    fit::Voice counter{3, 2, "Track 4", 0, {}};
    fit::Voice piano{4, 3, "Track 5", 0, {}};
    for (uint64_t i = 0; i < 48; ++i) {
        const auto key = static_cast<uint8_t>(74 + (i * 5) % 9);
        tune.notes.push_back(note(i * 480, 440, key));
        if (i % 5 != 4) {
            second.notes.push_back(note(i * 480 + (i % 3), 440, static_cast<uint8_t>(key - 4)));
            counter.notes.push_back(note(i * 480, 440, static_cast<uint8_t>(key + 8)));
        }
        for (uint8_t k : {67, 72, 84}) {
            piano.notes.push_back(note(i * 480, 460, k));
        }
    }
    fit::Score score;
    // The tune is placed last so that order can't decide, and 3 is its position here; tune keys
    // run 74 to 82, the second voice sits four below on four beats of five and up to two ticks
    // late, the counter-melody eight above, and the chords reach 84.
    score.voices = {counter, piano, second, tune};
    EXPECT_EQ(fit::chooseVoices(score, 1, std::nullopt), std::vector<std::size_t>{3});
}

TEST(ChooseVoices, OctaveDoublingMatchesTheObviousCount) {
    // The walk over both voices against the count over every pair of notes.
    std::mt19937 random(29);
    for (int round = 0; round < 200; ++round) {
        fit::Voice upper;
        fit::Voice lower;
        for (fit::Voice* v : {&upper, &lower}) {
            uint64_t t = 0;
            for (int i = 0; i < 40; ++i) {
                t += random() % 200;
                v->notes.push_back(note(t, 100, static_cast<uint8_t>(40 + random() % 40)));
            }
        }
        // slow counts the upper notes that have at least one lower note starting within kDivision
        // / 8 ticks either way and sounding a positive whole number of octaves below.
        std::size_t slow = 0;
        for (const fit::Note& u : upper.notes) {
            slow += std::any_of(lower.notes.begin(), lower.notes.end(), [&](const fit::Note& l) {
                const int gap = int{u.key} - int{l.key};
                const uint64_t apart = u.start > l.start ? u.start - l.start : l.start - u.start;
                return apart <= fit::kDivision / 8 && gap > 0 && gap % 12 == 0;
            });
        }
        // The result must equal that count as a fraction of the upper voice's 40 notes, so each
        // upper note counts once however many lower notes match it.
        EXPECT_DOUBLE_EQ(fit::octaveDoubling(upper, lower), static_cast<double>(slow) / 40.0);
    }
}

TEST(Monophonic, KeepsTheHighestOnsetNoteAndEndsNotesAtTheNext) {
    // Two notes start at 0 and two at 480; the higher of each pair is kept, 67 and then 64, and 67
    // is cut from 960 to 480 ticks, where the next kept note begins.
    const auto out = fit::monophonic(
        {note(0, 960, 60), note(0, 960, 67), note(480, 480, 64), note(480, 100, 62)});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].key, 67);
    EXPECT_EQ(out[0].length, 480u);
    EXPECT_EQ(out[1].key, 64);
}

TEST(Quantise, ChoosesTheGridThatFitsAndRoundsAbsoluteOnsets) {
    const fit::Target gd = targetOf(fit::test::kGd75Coder);
    // The eighths sit exactly on a 240-tick grid; the sixteenths are 0, 7 or 14 ticks late, still
    // close enough to multiples of 120 for the sixteenth grid to be chosen.
    std::vector<fit::Note> eighths;
    std::vector<fit::Note> jittered;
    for (uint64_t i = 0; i < 40; ++i) {
        eighths.push_back(note(i * 240, 240, 72));
        jittered.push_back(note(i * 120 + (i % 3) * 7, 100, 72)); // sixteenths, up to 14 ticks late
    }
    EXPECT_EQ(fit::chooseGrid(eighths, gd), 240u);
    EXPECT_EQ(fit::chooseGrid(jittered, gd), 120u);
    // Each onset is rounded on its own from its absolute tick, so i × 120 plus up to 14 ticks goes
    // back to i × 120 with no error carried forward, and the 100-tick lengths come out as 120.
    const auto q = fit::quantise(jittered, 120, gd);
    ASSERT_EQ(q.size(), 40u);
    for (std::size_t i = 0; i < q.size(); ++i) {
        EXPECT_EQ(q[i].start, i * 120); // no drift: absolute onsets are rounded
        EXPECT_EQ(q[i].length, i + 1 < q.size() ? 120u : 120u);
    }
    // On-grid notes stay where they are; a long gap stays a rest.
    const auto kept =
        fit::quantise(std::vector<fit::Note>{note(0, 480, 72), note(1440, 480, 74)}, 120, gd);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].length, 480u);
    EXPECT_EQ(kept[1].start, 1440u);
}

TEST(Quantise, LengthsAreOnesTheTargetWrites) {
    const fit::Target gd = targetOf(fit::test::kGd75Coder);
    // Five sixteenths is no single duration: a quarter and a sixteenth of silence.
    EXPECT_EQ(fit::fittingLength(600, gd), 480u);
    EXPECT_EQ(fit::fittingLength(480, gd), 480u);
    const fit::Target rtttl = targetOf(fit::test::kRtttlCoder);
    EXPECT_EQ(fit::fittingLength(840, rtttl), 720u); // no double dots in RTTTL
    const fit::Target imy = targetOf(fit::test::kImelodyCoder);
    // The 840 that RTTTL brings down to a dotted quarter of 720 is written unchanged for iMelody.
    EXPECT_EQ(fit::fittingLength(840, imy), 840u);
    // A 10-tick length is shorter than any length GD75 writes, so it fits as 0.
    EXPECT_EQ(fit::fittingLength(10, gd), 0u);
}

TEST(Transpose, PrefersOctavesThenFoldsTheRest) {
    // Keys 40 to 50 need two octaves: +12 would leave 40 at 52, below 60, while +24 puts them at
    // 64 to 74, inside 60 to 83.
    std::vector<fit::Note> low{note(0, 1, 40), note(1, 1, 45), note(2, 1, 50)};
    EXPECT_EQ(fit::bestTranspose(low, 60, 83), 24);
    // 60 to 95 spans 35 keys, more than the 23 of the range, so no shift fits both; the shift
    // stays 0 and transpose then brings the outlying 95 down one octave to 83.
    std::vector<fit::Note> wide{note(0, 1, 60), note(1, 1, 95)};
    const int shift = fit::bestTranspose(wide, 60, 83);
    EXPECT_EQ(shift, 0);
    fit::transpose(wide, shift, 60, 83);
    EXPECT_EQ(wide[1].key, 83);
}

TEST(Title, FromTrackNameOrSongNameCutAndPadded) {
    fit::Score score;
    fit::Voice v;
    v.name = "Flute";
    // With no track name, the song name is used, cut to its first 15 characters.
    EXPECT_EQ(fit::makeTitle(score, "my song file name long", v), "my song file na");
    score.firstTrackName = "  ab\x01";
    // A track name wins over the song name; its leading spaces are dropped and the control byte
    // comes out as a space, giving "ab ".
    EXPECT_EQ(fit::makeTitle(score, "x", v), "ab ");
    score.firstTrackName.clear();
    // With both names empty, the chosen voice's name is used, and if that is empty too, the fixed
    // "Ringtone".
    EXPECT_EQ(fit::makeTitle(score, "", v), "Flute");
    v.name.clear();
    EXPECT_EQ(fit::makeTitle(score, "", v), "Ringtone");
}

TEST(Hook, FindsTheFirstOccurrenceOfTheRepeatedSection) {
    std::vector<fit::Note> melody;
    uint64_t t = 0;
    const auto add = [&](std::initializer_list<uint8_t> keys) {
        for (uint8_t k : keys) {
            melody.push_back(note(t, 240, k));
            t += 240;
        }
    };
    // Eighths of 240 ticks: the verse holds indices 0 to 5 and the ten-note chorus starts at 6,
    // then come a three-note bridge and the chorus again; the hook is the index where the chorus
    // first begins.
    add({60, 62, 64, 65, 67, 69});                 // verse
    add({72, 71, 69, 67, 65, 64, 62, 60, 62, 64}); // chorus
    add({61, 63, 66});                             // bridge
    add({72, 71, 69, 67, 65, 64, 62, 60, 62, 64}); // chorus again
    EXPECT_EQ(fit::findHook(melody), std::optional<std::size_t>(6));
    // The verse alone repeats nothing, so no hook is found.
    std::vector<fit::Note> plain(melody.begin(), melody.begin() + 6);
    EXPECT_FALSE(fit::findHook(plain).has_value());
}

TEST(Fit, CutsOnABarLineWithinTheBudget) {
    const fit::Target gd = targetOf(fit::test::kGd75Coder);
    fit::Arrangement whole;
    whole.title = "Walk";
    whole.programs = {0};
    whole.voices.resize(1);
    // A linear congruential step gives 400 repeatable eighth notes in keys 60 to 83, more than the
    // budget holds.
    uint32_t seed = 7;
    for (uint64_t i = 0; i < 400; ++i) {
        seed = seed * 1103515245u + 12345u;
        whole.voices[0].push_back(note(i * 240, 240, static_cast<uint8_t>(60 + (seed >> 16) % 24)));
    }
    const TbFilterTarget& trial = fit::test::stagedTarget(fit::test::kGd75Coder);
    // Measures a candidate by turning it into a Song and running the staged GD75 trial on it; the
    // trial's message is freed whatever happened, and a refusal counts as UINT32_MAX bytes so that
    // it never fits.
    const auto bytesOf = [&](const fit::Arrangement& a) {
        const SongPtr song(fit::toSong(a, "walk"));
        uint32_t bytes = 0;
        char* message = nullptr;
        const int32_t status = trial.trial(trial.context, song.get(), &bytes, &message);
        std::free(message);
        return status == 0 ? bytes : UINT32_MAX;
    };
    std::size_t kept = 0;
    // The predicate accepts a candidate of at most gd.budgetBytes bytes; fitBudget reports in kept
    // how many of the 400 notes survive, and that count must fall on a bar line.
    const auto fitted = fit::fitBudget(
        whole, 0, gd, [&](const fit::Arrangement& a) { return bytesOf(a) <= gd.budgetBytes; }, 0,
        kept);
    ASSERT_TRUE(fitted.has_value());
    EXPECT_GT(kept, 50u);
    EXPECT_LT(kept, 400u);
    EXPECT_EQ(kept % 8, 0u); // eighth notes, 4/4: a bar holds eight
    EXPECT_LE(bytesOf(*fitted), 140u);
}

#if defined(__SIZEOF_INT128__)
// The portable 128-bit arithmetic that 32-bit builds re-time notes with gives the native
// type's results, across carries and full-width operands.
TEST(WideMath, PortableMatchesNative) {
    namespace w = tonebridge::fit::wide;
    // Compares the portable pair with the native value by its high and low 64-bit halves.
    const auto same = [](w::Portable p, w::Native n) {
        return p.hi == static_cast<uint64_t>(n >> 64) && p.lo == static_cast<uint64_t>(n);
    };
    uint64_t state = 0x9E3779B97F4A7C15u;
    // A xorshift generator from a fixed start keeps the 2000 cases repeatable.
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    const uint64_t edges[] = {0, 1, 0xFFFFFFFFu, 0x100000000u, ~uint64_t{0}};
    for (int i = 0; i < 2000; ++i) {
        // The first 25 iterations cover every pair of the five edge values, a from i % 5 and b
        // from i / 5, before random operands take over; shifting b by i % 64 spreads its size
        // across all widths.
        const uint64_t a = i < 25 ? edges[i % 5] : next();
        const uint64_t b = i < 25 ? edges[i / 5] : next() >> (i % 64);
        const auto k = static_cast<uint32_t>(next());
        // Setting the low bit makes the divisor odd, so it is never zero.
        const uint64_t d = (next() >> (i % 64)) | 1;
        const w::Portable p = w::product(a, b);
        const w::Native n = w::nativeProduct(a, b);
        ASSERT_TRUE(same(p, n)) << a << " * " << b;
        // Adding the product with its operands swapped checks that product is symmetric and that
        // the carry out of the low half is right, against twice the native value modulo 2^128.
        ASSERT_TRUE(same(w::add(p, w::product(b, a)), n + n));
        ASSERT_TRUE(same(w::add(p, a), n + a));
        // scaled multiplies by a 32-bit factor and keeps the result modulo 2^128, as the native
        // multiply wraps.
        ASSERT_TRUE(same(w::scaled(p, k), n * k));
        // The quotient is compared with the native quotient cast to 64 bits, so only the low 64
        // bits must agree when n / d is wider.
        ASSERT_EQ(w::quotient(p, d), static_cast<uint64_t>(n / d)) << a << " * " << b << " / " << d;
    }
}
#endif
