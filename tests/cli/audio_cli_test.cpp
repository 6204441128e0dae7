// tonebridge-cli writing audio files: the real program and the staged audio coders render
// melodies of three input formats, and libsndfile (FFmpeg for the iPhone ringtone) reads every
// file back and measures it; bad melodies and a missing or broken audio engine.
#include "audio_render.h"
#include "audio_test_support.h"
#include "cli_test_support.h"
#include "midi_file.h"

#include <gtest/gtest.h>

#include <sndfile.h>

namespace tonebridge::test {
namespace {

namespace audio = tonebridge::audio;

// Folder of test inputs for the CLI tests, separate from the text plug-ins' own data.
const fs::path kData = TB_TEST_DATA_DIR;

/// Every audio format with the extension its coder writes and what libsndfile must see.
struct AudioFormat {
    const char* name;
    const char* ext;
    int major;
};
const AudioFormat kFormats[] = {{"Wave", ".wav", SF_FORMAT_WAV},
                                {"FLAC", ".flac", SF_FORMAT_FLAC},
                                {"Ogg Vorbis", ".ogg", SF_FORMAT_OGG},
                                {"MP3", ".mp3", SF_FORMAT_MPEG}};

inline const char* const kAudioPlugins[] = {
    "audio_writer_wav", "audio_writer_flac", "audio_writer_ogg", "audio_writer_mp3",
    "audio_writer_m4r", "rtttl_reader",      "gd75_reader",      "lsp_decoder"};
// Display name of the iPhone ringtone coder, given to --format and searched for in the format
// list.
const char* const kM4r = "iPhone ringtone";

/// A format-1 file whose only track holds a name and a tempo: a melody without notes.
const Bytes kNoNotes =
    concat({chunk("MThd", {0x00, 0x01, 0x00, 0x01, 0x00, 0x60}),
            chunk("MTrk", {0x00, 0xFF, 0x03, 0x04, 'N', 'o', 'n', 'e', 0x00, 0xFF, 0x51, 0x03, 0x07,
                           0xA1, 0x20, 0x60, 0xFF, 0x2F, 0x00})});

class AudioCli : public CliFixture {
protected:
    // Skips every test in the fixture when the audio coders or the readers they render from are
    // not staged, or when no sound font can be found.
    void SetUp() override {
        CliFixture::SetUp();
        requirePlugins(kAudioPlugins);
        if (IsSkipped() || audio::findSoundFont(audio::defaultSoundFonts()).empty()) {
            GTEST_SKIP() << "no audio coders or no sound font";
        }
    }

    /// Seconds from the first note to the end of the melody in name, read through the MIDI
    /// writer so that every input format is measured the same way.
    double melodySecondsOf(const std::string& name) {
        fs::create_directories(m_work / "mid");
        const ProcessResult toMidi = cli({"--format", "Midi", "--dest", "mid", name});
        EXPECT_EQ(toMidi.exitCode, 0) << toMidi.out << toMidi.err;
        // stem() twice drops up to two extensions from name. For example, "ode.rtttl" is converted
        // to mid/ode.mid.
        const Bytes bytes =
            readFile(m_work / "mid" / (fs::path(name).stem().stem().string() + ".mid"));
        Song* song = nullptr;
        char* message = nullptr;
        // The status is not checked; a failed decode leaves song null, which the next expectation
        // reports, and seconds falls back to 0.
        midi::decode(bytes.data(), static_cast<uint32_t>(bytes.size()), "x", &song, &message);
        std::free(message);
        EXPECT_NE(song, nullptr);
        const double seconds = song != nullptr ? audio::test::melodySeconds(*song) : 0.0;
        freeSong(song);
        return seconds;
    }

    /// Converts name to every audio format and checks each file read back.
    void rendersEveryFormat(const std::string& name) {
        const double melody = melodySecondsOf(name);
        // Guards against comparing audio lengths with a melody that failed to measure or has
        // almost no notes.
        ASSERT_GT(melody, 0.5);
        const std::string stem = fs::path(name).stem().string();
        for (const AudioFormat& format : kFormats) {
            SCOPED_TRACE(format.name);
            const ProcessResult run = cli({"--format", format.name, name});
            ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
            const audio::test::Decoded got =
                audio::test::decodeAudioFile((m_work / (stem + format.ext)).string());
            ASSERT_TRUE(got.ok) << got.error;
            EXPECT_EQ(got.format & SF_FORMAT_TYPEMASK, format.major);
            EXPECT_EQ(got.sampleRate, 44100);
            EXPECT_EQ(got.channels, 2);
            // Sound starts at the first note and the release tail adds at most two seconds
            // (lossy encoders pad a few milliseconds).
            EXPECT_GE(got.seconds(), melody - 0.05);
            // The audio may run at most the release tail plus 0.1 s past the melody, and may be at
            // most 0.05 s shorter.
            EXPECT_LE(got.seconds(), melody + audio::kMaxTailSeconds + 0.1);
            EXPECT_GT(got.peak, 0.05f);
            EXPECT_GT(got.rms, 0.005);
            // Peak and RMS floors reject silent output, and the 1.01 ceiling rejects samples
            // beyond full scale.
            EXPECT_LE(got.peak, 1.01f);
        }
    }
};

TEST_F(AudioCli, MidiGd75AndRtttlInputsSoundInEveryFormat) {
    fs::copy_file(kExamples / "tune.mid", m_work / "tune.mid");
    fs::copy_file(kData / "gd" / "three_voices.gd75", m_work / "three.gd75");
    fs::copy_file(kData / "rtttl" / "ode_to_joy.rtttl", m_work / "ode.rtttl");
    for (const char* name : {"tune.mid", "three.gd75", "ode.rtttl"}) {
        SCOPED_TRACE(name);
        rendersEveryFormat(name);
    }
}

/// A format-0 file at division 480 of count notes of ticks each (key 127, velocity 0 when
/// muted) after a tempo of micros per quarter note.
void writeNotes(const fs::path& path, uint32_t micros, int count, uint32_t ticks,
                bool muted = false) {
    SongBuilder builder(0, 480);
    builder.addTrack();
    builder.tempo(micros);
    for (int i = 0; i < count; ++i) {
        // Unmuted keys cycle through 60 to 71. Muted notes use key 127 at velocity 0, so the
        // melody has no audible note.
        const auto key = static_cast<uint8_t>(muted ? 127 : 60 + i % 12);
        builder.noteOn(0, 0, key, muted ? 0 : 100);
        builder.noteOff(ticks, 0, key);
    }
    builder.endOfTrack();
    const SongPtr song(builder.release("notes"));
    BufferSet set;
    char* message = nullptr;
    ASSERT_EQ(midi::encode(song.get(), &set.buffers, &set.sizes, &set.count, &message), 0);
    writeFile(path, Bytes(set.buffers[0], set.buffers[0] + set.sizes[0]));
}

TEST_F(AudioCli, BadMelodiesAreRefusedOrCutAndNothingElseIsWritten) {
    writeFile(m_work / "none.mid", kNoNotes);
    writeNotes(m_work / "muted.mid", 500000, 4, 480, true);
    // At 500000 µs per quarter (0.5 s) and 480 ticks per quarter, 480 × 2 × 3600 ticks is 7200
    // quarters, 3600 s.
    writeNotes(m_work / "hours.mid", 500000, 2, 480 * 2 * 3600); // two notes of an hour each
    writeNotes(m_work / "slowest.mid", 0xFFFFFF, 8, 480);        // 3.6 bpm: 134 s
    // b=1 is below the reader's lowest tempo of 25, so the RTTTL reader refuses the file and the
    // CLI's error names the setting.
    writeFile(m_work / "slow.rtttl", {'s', ':', 'b', '=', '1', ':', 'c'});
    struct Case {
        const char* file;
        const char* format;
        std::string message; // empty: converted, and at most 40 s long
    };
    const Case cases[] = {
        {"none.mid", "Wave", audio::kMessageNoNotes},
        {"none.mid", kM4r, audio::kMessageNoNotes},
        {"muted.mid", "MP3", audio::kMessageNoNotes},
        {"muted.mid", kM4r, audio::kMessageNoNotes},
        {"hours.mid", "FLAC", audio::kMessageTooLong},
        {"hours.mid", kM4r, ""},
        {"slowest.mid", kM4r, ""},
        {"slow.rtttl", kM4r, "b=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.format);
        const std::set<std::string> before = workFiles();
        const ProcessResult run = cli({"--format", c.format, c.file});
        if (!c.message.empty()) {
            EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
            EXPECT_TRUE(contains(run.err, c.message)) << run.err;
            // A refusal must leave the work folder exactly as before, with no partial output.
            EXPECT_EQ(workFiles(), before);
            continue;
        }
        ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
        const fs::path out = m_work / (fs::path(c.file).stem().string() + ".m4r");
        const audio::test::AvDecoded got = audio::test::decodeWithAv(out.string());
        ASSERT_TRUE(got.ok) << got.error;
        EXPECT_LE(got.seconds(), audio::kM4rMaxSeconds + 0.05);
        // The ringtone is removed before the comparison, so any other file the run left behind
        // still shows up.
        fs::remove(out);
        EXPECT_EQ(workFiles(), before);
    }
}

TEST_F(AudioCli, TheExampleAsAnIPhoneRingtoneAndThreeMinutesFittedToOne) {
    fs::copy_file(kExamples / "tune.mid", m_work / "tune.mid");
    // 360 quarters at 0.5 s each is 180 s, which --fit must bring within the ringtone limit.
    writeNotes(m_work / "long.mid", 500000, 360, 480); // three minutes
    const double melody = melodySecondsOf("tune.mid");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--format", "m4r", "tune.mid"},
          std::vector<std::string>{"--fit", "--format", "m4r", "long.mid"}}) {
        SCOPED_TRACE(args.back());
        const ProcessResult run = cli(args);
        ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
        const std::string stem = fs::path(args.back()).stem().string();
        const audio::test::AvDecoded got =
            audio::test::decodeWithAv((m_work / (stem + ".m4r")).string());
        ASSERT_TRUE(got.ok) << got.error;
        EXPECT_EQ(got.brand, "M4A ");
        EXPECT_EQ(got.codec, "aac");
        EXPECT_EQ(got.sampleRate, 44100);
        EXPECT_EQ(got.channels, 2);
        // The last 0.1 s must have under half the RMS of the second before it.
        EXPECT_LT(got.rms(-0.1, 0.0), 0.5 * got.rms(-1.1, -0.1)) << "it ends in a fade";
        if (stem == "tune") {
            EXPECT_EQ(got.title, "tune");
            EXPECT_GE(got.seconds(), melody - 0.05);
            EXPECT_LE(got.seconds(), melody + audio::kMaxTailSeconds + 0.1);
        } else {
            EXPECT_LE(got.seconds(), audio::kM4rMaxSeconds + 0.05);
        }
    }
}

TEST_F(AudioCli, AMissingOrBrokenEngineIsNamedAndTheFormatsStillList) {
    fs::copy_file(kExamples / "tune.mid", m_work / "tune.mid");
    const fs::path plugins = m_root / "plugins";
    fs::create_directory(plugins);
    // Only regular files are copied, so the engine's subfolder is left out and the first pass runs
    // with no engine at all.
    for (const fs::directory_entry& entry : fs::directory_iterator(kPlugins)) {
        if (entry.is_regular_file()) {
            fs::copy_file(entry.path(), plugins / entry.path().filename());
        }
    }
    const fs::path engine =
        plugins / audio::kEngineFolder / (std::string(audio::kEngineBaseName) + kLibrarySuffix);
    for (const bool present : {false, true}) {
        SCOPED_TRACE(present ? "not a library" : "missing");
        if (present) {
            fs::create_directory(engine.parent_path());
            // The second pass puts a file that is not a library where the engine is expected.
            writeFile(engine, {'n', 'o', 't', ' ', 'E', 'L', 'F'});
        }
        const ProcessResult list = cliRaw({"--plugins", plugins.string(), "--list-formats"});
        EXPECT_EQ(list.exitCode, 0) << list.err;
        EXPECT_TRUE(contains(list.out, kM4r)) << list.out;
        for (const char* format : {kM4r, "Wave"}) {
            const ProcessResult run =
                cliRaw({"--plugins", plugins.string(), "--format", format, "tune.mid"});
            EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
            EXPECT_TRUE(contains(run.err, audio::kMessageNoEngine)) << run.err;
            // A broken engine is named by its full path; a missing one at least by the library
            // suffix of the name searched for.
            EXPECT_TRUE(contains(run.err, present ? engine.string() : kLibrarySuffix)) << run.err;
        }
        EXPECT_EQ(workFiles(), std::set<std::string>{"tune.mid"});
    }
}

TEST_F(AudioCli, MissingSoundFontIsNamedAndNothingIsWritten) {
    fs::copy_file(kExamples / "tune.mid", m_work / "tune.mid");
    // An existing output stays as it was: the failed render replaces nothing.
    writeFile(m_work / "tune.flac", {'o', 'l', 'd'});
    const std::string missing = (m_root / "no-such-font.sf2").string();
    for (const AudioFormat& format : kFormats) {
        SCOPED_TRACE(format.name);
        // The sound-font variable points at a file that does not exist, and the config folder is
        // the test's own, so no installed font is picked up.
        const ProcessResult run = runProcess(
            TB_CLI_PROGRAM, {"--plugins", kPlugins.string(), "--format", format.name, "tune.mid"},
            m_work, {{"XDG_CONFIG_HOME", m_config.string()}, {audio::kSoundFontVariable, missing}},
            m_scratch);
        EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
        EXPECT_TRUE(contains(run.err, audio::kMessageNoSoundFont)) << run.err;
    }
    EXPECT_EQ(workFiles(), (std::set<std::string>{"tune.mid", "tune.flac"}));
    // The failed FLAC render must leave the existing tune.flac byte for byte as it was.
    EXPECT_EQ(readFile(m_work / "tune.flac"), (Bytes{'o', 'l', 'd'}));
}

} // namespace
} // namespace tonebridge::test
