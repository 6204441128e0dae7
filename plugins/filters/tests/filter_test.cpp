// The whole filter: bad input, songs that pass through unchanged, the MIDI test suite, and a
// generated set of songs whose melody is known.
#include "generated_songs.h"
#include "ringtone_fit.h"
#include "staged_target.h"

#include "midi_file.h"
#include "tonebridge/dynamic_library.h"
#include "tonebridge/plugin_support.h"
#include "tonebridge/song_tools.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fit = tonebridge::fit;
namespace staged = tonebridge::fit::test;
using tonebridge::SongBuilder;
using tonebridge::SongPtr;

namespace {

// Collects one filter call: the returned status, the arranged song owned by SongPtr, and a copy of
// the message; the -1 default is always overwritten by run.
struct Outcome {
    int32_t status = -1;
    SongPtr song;
    std::string message;
};

// Calls filterFor and takes ownership of whatever song it returns; the message is copied before
// std::free, so an Outcome keeps no pointer the filter allocated, and a null message leaves the
// text empty.
Outcome run(const Song* song, const TbFilterTarget& target, const char* options = nullptr) {
    Outcome o;
    Song* out = nullptr;
    char* message = nullptr;
    o.status = fit::filterFor(song, &target, options, &out, &message);
    o.song.reset(out);
    if (message != nullptr) {
        o.message = message;
    }
    std::free(message);
    return o;
}

/// The buffer the staged coder makes of song, empty when it refuses it.
std::vector<uint8_t> gdStream(const Song& song, const char* coder) {
    // Only a successful call that produced exactly one buffer yields bytes; the buffers are
    // released only on success and the message in every case, so an empty result stands both for a
    // refusal and for output split into several buffers.
    uint8_t** buffers = nullptr;
    uint32_t* sizes = nullptr;
    uint32_t count = 0;
    char* message = nullptr;
    const int32_t status =
        staged::stagedCoder(coder).code(&song, &buffers, &sizes, &count, &message);
    std::vector<uint8_t> out;
    if (status == 0 && count == 1) {
        out.assign(buffers[0], buffers[0] + sizes[0]);
    }
    if (status == 0) {
        tonebridge::freeBuffers(buffers, sizes, count);
    }
    std::free(message);
    return out;
}

SongPtr readMidi(const std::filesystem::path& path) {
    // Reads the whole file and decodes it with the file's stem as the song name; a failed decode
    // returns an empty SongPtr, which callers either skip or assert against.
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    Song* song = nullptr;
    char* message = nullptr;
    const int32_t status =
        tonebridge::midi::decode(bytes.data(), static_cast<uint32_t>(bytes.size()),
                                 path.stem().string().c_str(), &song, &message);
    std::free(message);
    return SongPtr(status == 0 ? song : nullptr);
}

/// song written as a MIDI file and read back, as a run with --fit-for and --format Midi
/// writes the arrangement and a later run reads it.
SongPtr throughMidiFile(const Song& song) {
    // Encodes the song as MIDI and decodes its single buffer again under the name "arranged"; the
    // result is empty when encoding fails, yields other than one buffer, or decoding fails, and
    // every buffer and both arrays are freed with std::free.
    uint8_t** buffers = nullptr;
    uint32_t* sizes = nullptr;
    uint32_t count = 0;
    char* message = nullptr;
    const int32_t status = tonebridge::midi::encode(&song, &buffers, &sizes, &count, &message);
    std::free(message);
    // Reset after the free, so that the later std::free can't release the same pointer twice if
    // decode leaves message untouched.
    message = nullptr;
    SongPtr back;
    if (status == 0 && count == 1) {
        Song* read = nullptr;
        if (tonebridge::midi::decode(buffers[0], sizes[0], "arranged", &read, &message) == 0) {
            back.reset(read);
        }
        std::free(message);
    }
    for (uint32_t i = 0; i < count; ++i) {
        std::free(buffers[i]);
    }
    std::free(buffers);
    std::free(sizes);
    return back;
}

/// One note per event pair on channel 0 in as many tracks as the count needs.
SongPtr manyNotes(std::size_t count, bool samePitch) {
    // Each note lasts 120 ticks and starts where the previous one ended; a new track opens every
    // 30000 notes, so 100000 notes fill four tracks, with keys cycling through 60 to 83 or all at
    // 72.
    SongBuilder b(1, 480);
    constexpr std::size_t kPerTrack = 30000;
    for (std::size_t i = 0; i < count; ++i) {
        if (i % kPerTrack == 0) {
            b.addTrack();
        }
        const auto key = static_cast<uint8_t>(samePitch ? 72 : 60 + i % 24);
        b.noteOn(0, 0, key, 100);
        b.noteOff(120, 0, key);
    }
    return SongPtr(b.release("many"));
}

/// The stand-in coder: a format the filter has never seen. One voice of keys 65 to 76, at most
/// 20 notes, eighths and quarters on the eighth grid; its trial enforces every rule.
constexpr uint32_t kStandInEighth = 240;
constexpr uint32_t kStandInMostNotes = 20;
const TbCoderProfile kStandInProfile = {sizeof(TbCoderProfile),
                                        1,
                                        TB_KEEPS_TITLE,
                                        {65, 76},
                                        {65, 76},
                                        TB_LENGTH_PLAIN,
                                        0,
                                        kStandInEighth,
                                        2 * kStandInEighth,
                                        0,
                                        0,
                                        nullptr,
                                        0,
                                        1,
                                        8,
                                        0,
                                        0,
                                        0};

// Accepts only a song at 480 ticks a quarter with notes in exactly one track, every key from 65 to
// 76, every start on the 240-tick grid and every length 240 or 480, and at most kStandInMostNotes
// notes; it reports the note count as the byte count and otherwise returns 1 with a message.
int32_t TB_CALL standInTrial(void*, const Song* song, uint32_t* bytes, char** message) {
    const tonebridge::SongView view = tonebridge::viewOf(*song);
    std::size_t voices = 0;
    std::size_t notes = 0;
    bool fits = view.division == 480;
    for (const auto& track : view.tracks) {
        voices += track.notes.empty() ? 0 : 1;
        for (const auto& n : track.notes) {
            ++notes;
            fits = fits && n.key >= 65 && n.key <= 76 && n.start % kStandInEighth == 0 &&
                   (n.length == kStandInEighth || n.length == 2 * kStandInEighth);
        }
    }
    if (!fits || voices != 1 || notes > kStandInMostNotes) {
        tonebridge::setMessage(message, "stand-in refuses");
        return 1;
    }
    *bytes = static_cast<uint32_t>(notes);
    return 0;
}

// standInTrial never reads its context, so this target carries a null one.
const TbFilterTarget kStandIn{sizeof(TbFilterTarget), 0x2000999, &kStandInProfile, standInTrial,
                              nullptr};

/// Seconds from the start of song to the end of its last note, at its first tempo.
double lastingSeconds(const Song& song) {
    // Takes the latest note end in ticks and converts it with the first tempo, 500000 microseconds
    // a quarter when the song has none: for example 4800 ticks at 480 a quarter is ten quarters, 5
    // seconds at 500000.
    const tonebridge::SongView view = tonebridge::viewOf(song);
    uint64_t end = 0;
    for (const auto& track : view.tracks) {
        for (const auto& n : track.notes) {
            end = std::max<uint64_t>(end, uint64_t{n.start} + n.length);
        }
    }
    const double micros = view.tempos.empty() ? 500000.0 : view.tempos.front().microsPerQuarter;
    return static_cast<double>(end) * micros / view.division / 1e6;
}

// Shorthands for the two GD targets the filter tests use most, returned by reference to the
// objects stagedTarget hands out.
const TbFilterTarget& gd75() {
    return staged::stagedTarget(staged::kGd75Coder);
}
const TbFilterTarget& gd95() {
    return staged::stagedTarget(staged::kGd95Coder);
}

} // namespace

TEST(Filter, RefusesBadInputWithAClearMessage) {
    // A null song is refused before anything else, with kMsgNoSong.
    EXPECT_EQ(run(nullptr, gd75()).message, fit::kMsgNoSong);
    const auto single = [](auto fill) {
        SongBuilder b(1, 480);
        b.addTrack();
        b.trackName("Bad one");
        fill(b);
        b.endOfTrack();
        return SongPtr(b.release("bad"));
    };
    const auto none = single([](SongBuilder&) {});
    const auto drums = single([](SongBuilder& b) {
        b.noteOn(0, 9, 36, 99);
        b.noteOff(120, 9, 36);
    });
    const auto zero = single([](SongBuilder& b) {
        b.noteOn(0, 0, 72, 99);
        b.noteOff(0, 0, 72);
    });
    const auto extremes = single([](SongBuilder& b) {
        b.noteOn(0, 0, 0, 99);
        b.noteOff(120, 0, 0);
        b.noteOn(0, 0, 127, 99);
        b.noteOff(120, 0, 127);
    });
    const auto huge = manyNotes(100000, false);
    const auto repeated = manyNotes(100000, true);
    // The too-many message embeds the note count, 100000, between its two fixed parts, and it must
    // appear for varied keys and for one repeated key alike.
    const std::string tooMany =
        std::string(fit::kMsgTooManyNotes) + "100000" + fit::kMsgTooManyNotesLimit;
    const std::pair<const Song*, std::string> cases[] = {
        {none.get(), fit::kMsgNoNotes},
        {drums.get(), fit::kMsgOnlyDrums},
        {zero.get(), fit::kMsgOnlyZeroLength},
        {extremes.get(), fit::kMsgOffKeyboard},
        {huge.get(), tooMany},
        {repeated.get(), tooMany},
    };
    // A target with no profile and no trial gets the same refusals, so each of these messages
    // depends on the song alone, whatever the target.
    const TbFilterTarget unknown{sizeof(TbFilterTarget), 0x2000099, nullptr, nullptr, nullptr};
    for (const TbFilterTarget* target :
         {&gd75(), &gd95(), &staged::stagedTarget(staged::kRtttlCoder), &unknown}) {
        for (const auto& [song, text] : cases) {
            const Outcome o = run(song, *target);
            // Every case on every target must fail with kStatusFailed, the matching message and no
            // song.
            EXPECT_EQ(o.status, fit::kStatusFailed);
            EXPECT_EQ(o.message, text);
            EXPECT_FALSE(o.song);
        }
    }
    // For a song that would be refused for its size, an unknown option is still the error
    // reported, so options are checked before the note count.
    const Outcome badOption = run(huge.get(), gd75(), "size=3");
    EXPECT_EQ(badOption.status, fit::kStatusFailed);
    EXPECT_EQ(badOption.message, std::string(fit::kMsgUnknownOption) + "size");
    // A null message pointer is accepted: the call still fails and leaves the output song null.
    Song* out = nullptr;
    EXPECT_EQ(fit::filterFor(none.get(), &gd75(), nullptr, &out, nullptr), fit::kStatusFailed);
    EXPECT_EQ(out, nullptr);
}

TEST(Filter, PassesAWellFormedRingtoneThroughUnchanged) {
    // Each example file must be reported as kMsgUnchanged on both GD targets and come back as a
    // song the staged coder turns into the very bytes it made of the input; the MIDI coder's
    // target instead reports kMsgAnySongUnchanged.
    for (const char* file : {"tune.mid", "three_voices.mid"}) {
        const SongPtr song = readMidi(std::filesystem::path(TB_EXAMPLES_DIR) / file);
        ASSERT_TRUE(song) << file;
        for (auto [target, coder] :
             {std::pair{&gd75(), staged::kGd75Coder}, std::pair{&gd95(), staged::kGd95Coder}}) {
            const Outcome o = run(song.get(), *target);
            ASSERT_EQ(o.status, 0) << file << o.message;
            EXPECT_EQ(o.message, fit::kMsgUnchanged);
            const std::vector<uint8_t> before = gdStream(*song, coder);
            ASSERT_FALSE(before.empty());
            EXPECT_EQ(gdStream(*o.song, coder), before) << file;
        }
        const Outcome midi = run(song.get(), staged::stagedTarget(staged::kMidiCoder));
        EXPECT_EQ(midi.message, fit::kMsgAnySongUnchanged);
    }
}

TEST(Filter, FitsATooLongRingtoneIntoOneSms) {
    const SongPtr song = readMidi(std::filesystem::path(TB_EXAMPLES_DIR) / "long_tune.mid");
    ASSERT_TRUE(song);
    const Outcome o = run(song.get(), gd75());
    ASSERT_EQ(o.status, 0) << o.message;
    // rfind from position 0 succeeds only when the message begins with kMsgFittedPrefix.
    EXPECT_EQ(o.message.rfind(fit::kMsgFittedPrefix, 0), 0u) << o.message;
    const auto stream = gdStream(*o.song, staged::kGd75Coder);
    ASSERT_FALSE(stream.empty());
    EXPECT_LE(stream.size(), 140u);
    EXPECT_GT(stream.size(), 100u); // the budget is used, not wasted
}

// Every readable corpus file goes through both GD targets; a success must code to a non-empty
// stream and survive a trip through a MIDI file byte for byte, and a failure must carry one of the
// four messages for a song with nothing to play.
TEST(Filter, EveryCorpusSongWithAPitchedNoteBecomesAGdRingtoneOrIsRefusedClearly) {
    std::size_t read = 0;
    std::size_t fitted = 0;
    std::size_t convertedToday = 0;
    for (const auto& entry : std::filesystem::directory_iterator(TB_MIDI_CORPUS_DIR)) {
        if (entry.path().extension() != ".mid") {
            continue;
        }
        const SongPtr song = readMidi(entry.path());
        if (!song) {
            continue;
        }
        ++read;
        bool anyFitted = false;
        // A song the GD75 coder already takes comes out of the filter as the same stream.
        const auto today = gdStream(*song, staged::kGd75Coder);
        // A song GD75 already codes within 140 bytes must come back marked unchanged and give the
        // same stream.
        if (!today.empty() && today.size() <= 140) {
            ++convertedToday;
            const Outcome o = run(song.get(), gd75());
            EXPECT_EQ(o.message, fit::kMsgUnchanged) << entry.path();
            EXPECT_EQ(gdStream(*o.song, staged::kGd75Coder), today) << entry.path();
        }
        for (auto [target, coder] :
             {std::pair{&gd75(), staged::kGd75Coder}, std::pair{&gd95(), staged::kGd95Coder}}) {
            const Outcome o = run(song.get(), *target);
            if (o.status == 0) {
                const auto stream = gdStream(*o.song, coder);
                EXPECT_FALSE(stream.empty()) << entry.path();
                // The arrangement kept as a MIDI file codes to the same stream without the
                // filter.
                const SongPtr kept = throughMidiFile(*o.song);
                ASSERT_TRUE(kept) << entry.path();
                EXPECT_EQ(gdStream(*kept, coder), stream) << entry.path();
                // The 140-byte limit is checked for every GD75 result and for GD95 only when the
                // filter changed the song, since an unchanged song keeps whatever size it had.
                if (o.message != fit::kMsgUnchanged || target == &gd75()) {
                    EXPECT_LE(stream.size(), 140u) << entry.path();
                }
                anyFitted = true;
            } else {
                EXPECT_FALSE(o.message.empty()) << entry.path();
                const auto view = tonebridge::viewOf(*song);
                EXPECT_TRUE(o.message == fit::kMsgNoNotes || o.message == fit::kMsgOnlyDrums ||
                            o.message == fit::kMsgOnlyZeroLength ||
                            o.message == fit::kMsgOffKeyboard)
                    << entry.path() << ": " << o.message;
            }
        }
        fitted += anyFitted ? 1 : 0;
    }
    // The counts guard the corpus itself: more than 40 files read, more than 30 arranged for at
    // least one GD target, and exactly three already taken by GD75 unchanged.
    EXPECT_GT(read, 40u);
    EXPECT_GT(fitted, 30u);
    EXPECT_EQ(convertedToday, 3u);
    std::printf("corpus: %zu songs read, %zu arranged for the GD phones, %zu unchanged\n", read,
                fitted, convertedToday);
}

TEST(Filter, OptionsSteerTheArrangement) {
    const SongPtr song = readMidi(std::filesystem::path(TB_EXAMPLES_DIR) / "three_voices.mid");
    ASSERT_TRUE(song);
    // Asking for track 4 alone must name that track in the report.
    const Outcome bass = run(song.get(), gd75(), "track=4 voices=1");
    ASSERT_EQ(bass.status, 0) << bass.message;
    EXPECT_NE(bass.message.find("track 4"), std::string::npos) << bass.message;
    // Two voices moved up an octave for GD95 must still give a song that coder accepts.
    const Outcome up = run(song.get(), gd95(), "voices=2,transpose=12");
    ASSERT_EQ(up.status, 0) << up.message;
    EXPECT_FALSE(gdStream(*up.song, staged::kGd95Coder).empty());
    // A track number the song lacks is refused with kMsgNoSuchTrack followed by the number as
    // given.
    const Outcome missing = run(song.get(), gd75(), "track=9");
    EXPECT_EQ(missing.message, std::string(fit::kMsgNoSuchTrack) + "9");
    // With section=hook on RTTTL, the result must have exactly one track with notes, every key
    // from 60 to 107.
    const Outcome rtttl =
        run(song.get(), staged::stagedTarget(staged::kRtttlCoder), "section=hook");
    ASSERT_EQ(rtttl.status, 0) << rtttl.message;
    const auto view = tonebridge::viewOf(*rtttl.song);
    std::size_t noteTracks = 0;
    for (const auto& t : view.tracks) {
        noteTracks += t.notes.empty() ? 0 : 1;
        for (const auto& n : t.notes) {
            EXPECT_GE(n.key, 60);
            EXPECT_LE(n.key, 107);
        }
    }
    EXPECT_EQ(noteTracks, 1u);
}

TEST(Filter, FitsEveryRingtoneCoderAndAStandInItHasNeverSeen) {
    struct Case {
        const char* name;
        const TbFilterTarget* target;
    };
    const Case cases[] = {{"gd75", &gd75()},
                          {"gd85/95", &gd95()},
                          {"rtttl", &staged::stagedTarget(staged::kRtttlCoder)},
                          {"imelody", &staged::stagedTarget(staged::kImelodyCoder)},
                          {"stand-in", &kStandIn}};
    std::vector<std::filesystem::path> files;
    // Files from both the examples and the corpus are tried on every target; only files that
    // normalise, and so hold some pitched note, count toward pitched.
    for (const char* dir : {TB_EXAMPLES_DIR, TB_MIDI_CORPUS_DIR}) {
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            if (entry.path().extension() == ".mid") {
                files.push_back(entry.path());
            }
        }
    }
    for (const Case& c : cases) {
        const TbCoderProfile* profile = c.target->profile;
        std::size_t pitched = 0;
        std::size_t fitted = 0;
        for (const auto& path : files) {
            const SongPtr song = readMidi(path);
            fit::Score score;
            std::string error;
            if (!song || !fit::normalise(*song, score, error)) {
                continue;
            }
            ++pitched;
            const Outcome o = run(song.get(), *c.target);
            if (o.status != 0) {
                ADD_FAILURE() << c.name << " " << path << ": " << o.message;
                continue;
            }
            ++fitted;
            uint32_t bytes = 0;
            char* message = nullptr;
            // The arranged song must pass the target's own trial; the trial's message is freed
            // whether it was set or not.
            EXPECT_EQ(c.target->trial(c.target->context, o.song.get(), &bytes, &message), 0)
                << c.name << " " << path;
            std::free(message);
            // A ringtone lasts its length, plus the bar a note may reach into.
            if (profile->ringtoneSeconds > 0 && o.message != fit::kMsgUnchanged) {
                // Songs the filter left unchanged and profiles with no ringtoneSeconds are exempt
                // from the length check.
                EXPECT_LE(lastingSeconds(*o.song), profile->ringtoneSeconds + 4.0)
                    << c.name << " " << path << ": " << o.message;
            }
        }
        // The 95 percent bar in whole numbers: of 40 pitched files, at least 38 must fit.
        EXPECT_GE(fitted * 100, pitched * 95) << c.name;
        std::printf("%s: %zu of %zu pitched files fitted\n", c.name, fitted, pitched);
    }
}

TEST(Filter, ARingtoneEndsOnABarLineWithinItsLength) {
    const SongPtr song = readMidi(std::filesystem::path(TB_EXAMPLES_DIR) / "long_tune.mid");
    ASSERT_TRUE(song);
    const TbFilterTarget& rtttl = staged::stagedTarget(staged::kRtttlCoder);
    struct Case {
        const char* options;
        double most;  ///< seconds
        double least; ///< seconds
    };
    // 4/4 at 112 beats a minute: a bar lasts 2.14 s.
    const Case cases[] = {{nullptr, 30, 27.8}, {"length=9", 9, 6.8}, {"length=0", 60, 50}};
    // Each options string bounds the result: by default at most 30 seconds and no more than a bar
    // short of it, length=9 between 6.8 and 9, and length=0 between 50 and 60 for this file.
    for (const Case& c : cases) {
        const Outcome o = run(song.get(), rtttl, c.options);
        ASSERT_EQ(o.status, 0) << o.message;
        EXPECT_LE(lastingSeconds(*o.song), c.most) << o.message;
        EXPECT_GE(lastingSeconds(*o.song), c.least) << o.message;
    }
    // 3601 seconds is refused as a bad value, with the pair echoed.
    EXPECT_EQ(run(song.get(), rtttl, "length=3601").message,
              std::string(fit::kMsgBadValue) + "length=3601");
}

TEST(Filter, TheReportCountsEveryNoteItDrops) {
    // Ten notes of alternating 240 and 45 ticks: the eighth grid merges one pair.
    SongBuilder b(1, 480);
    b.addTrack();
    b.trackName("Short");
    // Each note starts where the previous one ended, alternating 240-tick and 45-tick notes on key
    // 72.
    for (int i = 0; i < 10; ++i) {
        b.noteOn(0, 0, 72, 100);
        b.noteOff(i % 2 == 0 ? 240 : 45, 0, 72);
    }
    b.endOfTrack();
    const SongPtr song(b.release("short"));
    const Outcome o = run(song.get(), staged::stagedTarget(staged::kRtttlCoder));
    ASSERT_EQ(o.status, 0) << o.message;
    std::size_t kept = 0;
    for (const auto& track : tonebridge::viewOf(*o.song).tracks) {
        kept += track.notes.size();
    }
    EXPECT_LT(kept, 10u);
    // The report must state the kept count against all 10 input notes, as "<kept> of 10 notes".
    EXPECT_NE(o.message.find(std::to_string(kept) + " of 10 notes"), std::string::npos)
        << o.message;
}

TEST(Filter, AVoiceOfATrackOfSeveralChannelsIsNamedAsTheOptionsTakeItBack) {
    // One format-0 track: a tune on channel 3 above a lower line on channel 5.
    SongBuilder b(0, 480);
    b.addTrack();
    b.trackName("Both");
    for (int i = 0; i < 16; ++i) {
        // Channels 2 and 4 are zero-based here; the report calls them channels 3 and 5.
        b.noteOn(0, 2, static_cast<uint8_t>(72 + i % 5), 100);
        b.noteOn(0, 4, static_cast<uint8_t>(60 + i % 3), 100);
        b.noteOff(240, 2, static_cast<uint8_t>(72 + i % 5));
        b.noteOff(0, 4, static_cast<uint8_t>(60 + i % 3));
    }
    b.endOfTrack();
    const SongPtr song(b.release("both"));
    const TbFilterTarget rtttl = staged::stagedTarget(staged::kRtttlCoder);
    const Outcome chosen = run(song.get(), rtttl);
    ASSERT_EQ(chosen.status, 0) << chosen.message;
    // The chosen voice is named by its track, its one-based channel and the track name in quotes.
    EXPECT_NE(chosen.message.find("track 1 channel 3 \"Both\""), std::string::npos)
        << chosen.message;
    // The option takes the one-based channel number back, selecting the lower line on channel 5.
    const Outcome asked = run(song.get(), rtttl, "track=1 channel=5");
    ASSERT_EQ(asked.status, 0) << asked.message;
    EXPECT_NE(asked.message.find("track 1 channel 5"), std::string::npos) << asked.message;
    // A channel with no notes in the song is refused with kMsgNoSuchChannel followed by "channel
    // 9".
    EXPECT_EQ(run(song.get(), rtttl, "channel=9").message,
              std::string(fit::kMsgNoSuchChannel) + "channel 9");
}

TEST(Filter, FindsTheKnownMelodyOfTheGeneratedSongs) {
    namespace gen = tonebridge::fit::generated;
    // Measures a generated song by the size of its GD75 stream, zero when the coder refuses it.
    const auto bytes = [](const Song& song) { return gdStream(song, staged::kGd75Coder).size(); };
    // m.songs must equal 60, the second argument; at least 95 percent must have the known melody
    // voice chosen, and at least 90 percent of the notes in the measured window must be kept.
    const gen::Measure m = gen::measure(0, 60, gd75(), bytes);
    ASSERT_EQ(m.songs, 60u);
    EXPECT_GE(m.rightVoice * 100, m.songs * 95);
    ASSERT_GT(m.windowNotes, 0u);
    EXPECT_GE(m.keptNotes * 100, m.windowNotes * 90);
    std::printf("generated: right voice %zu of %zu, notes kept %zu of %zu, %zu bytes\n",
                m.rightVoice, m.songs, m.keptNotes, m.windowNotes, m.bytes);
}

TEST(Plugin, ExportsItsIdentityAndFiltersThroughTheContract) {
    // Loads the built filter library from the staging directory with the platform's suffix and
    // looks up each export the contract names; TB_EXPORT_FILTER only has to exist.
    const auto library = tonebridge::loadLibrary(std::string(TB_STAGE_PLUGINS_DIR) +
                                                 "/ringtone_fit" + tonebridge::kLibrarySuffix);
    ASSERT_NE(library, nullptr);
    const auto kind = tonebridge::findExport<TbGetKindOfDLLFn>(library, TB_EXPORT_GET_KIND);
    const auto id = tonebridge::findExport<TbGetDLLIDFn>(library, TB_EXPORT_GET_ID);
    const auto name = tonebridge::findExport<TbGetFilterNameFn>(library, TB_EXPORT_GET_FILTER_NAME);
    const auto call = tonebridge::findExport<TbFilterForFn>(library, TB_EXPORT_FILTER_FOR);
    ASSERT_TRUE(kind && id && name && call);
    ASSERT_NE(tonebridge::findExport<TbFilterFn>(library, TB_EXPORT_FILTER), nullptr);
    // The identity exports must report the filter kind, its id, a non-empty name and fixed version
    // and date strings.
    EXPECT_EQ(kind(), TB_KIND_FILTER);
    EXPECT_EQ(id(), 0x4000001);
    EXPECT_STRNE(name(), "");
    const auto version = tonebridge::findExport<TbGetDLLVersionFn>(library, TB_EXPORT_GET_VERSION);
    const auto date = tonebridge::findExport<TbGetDateFn>(library, TB_EXPORT_GET_DATE);
    ASSERT_TRUE(version && date);
    EXPECT_STREQ(version(), "1.00");
    EXPECT_STREQ(date(), "07/12/2026");

    const SongPtr song = readMidi(std::filesystem::path(TB_EXAMPLES_DIR) / "long_tune.mid");
    ASSERT_TRUE(song);
    Song* out = nullptr;
    char* message = nullptr;
    // Through the exported entry, section=start on the long tune must succeed with a non-null
    // message that begins with kMsgFittedPrefix, freed here with std::free, and a GD75 stream of
    // at most 140 bytes.
    ASSERT_EQ(call(song.get(), &gd75(), "section=start", &out, &message), 0);
    const SongPtr arranged(out);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(std::string(message).rfind(fit::kMsgFittedPrefix, 0), 0u);
    std::free(message);
    EXPECT_LE(gdStream(*arranged, staged::kGd75Coder).size(), 140u);
}
