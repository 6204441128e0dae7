// tonebridge-cli end to end: the real program with the real plug-ins, run in a temporary
// folder with a settings store of its own.
#include "cli_test_support.h"

#include "tonebridge/core/settings.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tonebridge::test {
namespace {

class CliEndToEnd : public CliFixture {};

// Converts MIDI to MIDI into a folder given with --dest. Stdout holds one row per input and then a
// total line, and stderr stays empty. The file written must equal kStatusWrittenOut byte for byte.
TEST_F(CliEndToEnd, MidiRewriteWritesRunningStatusOut) {
    writeFile(m_work / "tune.mid", kRunningStatusFile);
    fs::create_directory(m_work / "out");
    // The size in the row is the length of the stream written. The shown path is joined with the
    // platform's separator, so the expected text uses core::kPathSeparator rather than a slash.
    const ProcessResult r = cli({"--format", "Midi", "--dest", "out", "tune.mid"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(linesOf(r.out),
              (std::vector<std::string>{"tune.mid: converted, " +
                                            std::to_string(kStatusWrittenOut.size()) +
                                            " bytes -> out" + core::kPathSeparator + "tune.mid",
                                        "1 file(s) converted successfully"}));
    EXPECT_EQ(readFile(m_work / "out" / "tune.mid"), kStatusWrittenOut);
    // workFiles lists everything under m_work with forward slashes. Any extra entry, such as a
    // leftover temporary file beside the output, fails this check.
    EXPECT_EQ(workFiles(), (std::set<std::string>{"out", "out/tune.mid", "tune.mid"}))
        << "no temporary file left";
}

// Writes through the Txt connector and then reads that text back.
TEST_F(CliEndToEnd, HexTextConnectorAndBack) {
    requirePlugins(kConnectorPlugins);
    writeFile(m_work / "tune.mid", kRunningStatusFile);

    // Format and connector names are matched without regard to case: "midi" and "Txt" here, "Midi"
    // elsewhere.
    const ProcessResult toText = cli({"--format", "midi", "--connector", "Txt", "tune.mid"});
    EXPECT_EQ(toText.exitCode, 0) << toText.err;
    // The size shown is the coder's, before the connector doubled it.
    EXPECT_TRUE(contains(toText.out, "tune.mid: converted, " +
                                         std::to_string(kStatusWrittenOut.size()) +
                                         " bytes -> tune.mid.txt\n"))
        << toText.out;
    const Bytes text = readFile(m_work / "tune.mid.txt");
    // The file holds hexadecimal text of the coded stream, two characters per byte, so it is twice
    // the size the row reports.
    EXPECT_EQ(std::string(text.begin(), text.end()), hexOf(kStatusWrittenOut));

    // Read back: the "txt" connector unwraps it, and the name is cut at its first point.
    fs::remove(m_work / "tune.mid");
    // Only the format is given here, by the numeric identifier the Midi coder declares. The .txt
    // ending alone brings the connector in. Since tune.mid was removed just before, finding it
    // again proves this run wrote it.
    const ProcessResult back = cli({"--format", "0x2000006", "tune.mid.txt"});
    EXPECT_EQ(back.exitCode, 0) << back.err;
    EXPECT_EQ(readFile(m_work / "tune.mid"), kStatusWrittenOut);
}

// A failing input does not stop the run. bad.mid gets an error row, good.mid still converts, and
// exit code 1 says at least one row failed.
TEST_F(CliEndToEnd, FailedFileIsReportedAndTheNextStillConverts) {
    writeFile(m_work / "bad.mid", kTruncatedFile);
    writeFile(m_work / "good.mid", kRunningStatusFile);
    fs::create_directory(m_work / "out");
    const ProcessResult r = cli({"--format", "Midi", "--dest", "out", "bad.mid", "good.mid"});
    EXPECT_EQ(r.exitCode, 1);
    const std::vector<std::string> lines = linesOf(r.out);
    // ASSERT rather than EXPECT, so the indexed reads below never go past the end.
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_EQ(lines[0], "bad.mid: error : wrong Midi file");
    EXPECT_TRUE(contains(lines[1], "good.mid: converted")) << lines[1];
    EXPECT_EQ(lines[2], "1 file(s) converted successfully");
    // Only the error row is repeated on stderr, prefixed with the program name. The success rows
    // are not.
    EXPECT_EQ(r.err, "tonebridge-cli: bad.mid: error : wrong Midi file\n");
    // A source that fails to convert is left exactly as it was.
    EXPECT_EQ(readFile(m_work / "bad.mid"), kTruncatedFile);
    EXPECT_EQ(readFile(m_work / "out" / "good.mid"), kStatusWrittenOut);
}

// A missing input is a failed row (exit 1), not a usage error (exit 2). The total line is still
// printed, with 0.
TEST_F(CliEndToEnd, MissingInputFails) {
    const ProcessResult r = cli({"--format", "Midi", "absent.mid"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(linesOf(r.out), (std::vector<std::string>{"absent.mid: error : file cannot be opened",
                                                        "0 file(s) converted successfully"}));
    EXPECT_TRUE(contains(r.err, "absent.mid: error : file cannot be opened"));
    // Nothing at all is created in the work folder for a failed input.
    EXPECT_TRUE(workFiles().empty());
}

// With --dest, the output lands in that folder and the source is only read.
TEST_F(CliEndToEnd, DestinationFolder) {
    writeFile(m_work / "tune.mid", kRunningStatusFile);
    fs::create_directory(m_work / "out");
    const ProcessResult r = cli({"--format", "Midi", "--dest", "out", "tune.mid"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(contains(r.out, std::string("-> out") + core::kPathSeparator + "tune.mid\n"))
        << r.out;
    EXPECT_EQ(readFile(m_work / "out" / "tune.mid"), kStatusWrittenOut);
    EXPECT_EQ(readFile(m_work / "tune.mid"), kRunningStatusFile) << "the source stays as it was";
}

// A --dest folder that does not exist is a usage error (exit 2), not a row error. Stdout stays
// empty because no row is reached.
TEST_F(CliEndToEnd, MissingDestinationFolderWritesNothing) {
    writeFile(m_work / "tune.mid", kRunningStatusFile);
    const ProcessResult r = cli({"--format", "Midi", "--dest", "nowhere", "tune.mid"});
    // The run stops before any file is read.
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "tonebridge-cli: destination folder does not exist: nowhere\n");
    // The missing folder is not created, and no output appears beside the source.
    EXPECT_EQ(workFiles(), (std::set<std::string>{"tune.mid"}));
    EXPECT_EQ(readFile(m_work / "tune.mid"), kRunningStatusFile);
}

// An unknown format name exits 2 before any conversion and suggests the closest known name: "Mdi"
// gives "Midi".
TEST_F(CliEndToEnd, MistypedFormatGetsASuggestionAndNothingIsConverted) {
    writeFile(m_work / "tune.mid", kRunningStatusFile);
    const ProcessResult r = cli({"--format", "Mdi", "tune.mid"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(contains(r.err, "unknown format \"Mdi\"; did you mean \"Midi\"?")) << r.err;
    EXPECT_EQ(readFile(m_work / "tune.mid"), kRunningStatusFile);

    // Connector names are checked the same way. Only the suggestion wording is checked here, not
    // which name is offered.
    const ProcessResult connector = cli({"--format", "Midi", "--connector", "Tx", "tune.mid"});
    EXPECT_EQ(connector.exitCode, 2);
    EXPECT_TRUE(contains(connector.err, "did you mean")) << connector.err;
}

// Each list is a usage error: no input file, an unknown option, and a numeric format identifier
// the program refuses. Each must exit 2 with an empty stdout and some message on stderr.
TEST_F(CliEndToEnd, BadCommandLines) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--format", "Midi"},
          std::vector<std::string>{"--bogus", "a.mid"},
          std::vector<std::string>{"--format", "0x2000099", "a.mid"}}) {
        const ProcessResult r = cli(args);
        // args[0] is streamed so a failure shows which command line it came from.
        EXPECT_EQ(r.exitCode, 2) << args[0];
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(r.err.empty());
    }
}

// With no --format and nothing saved, the known formats are listed on stderr by name and by
// numeric identifier, and the run exits 2. When claimSettingsStore returns false, the test ends
// here without any check.
TEST_F(CliEndToEnd, NoFormatAndNoSavedSettingsListsTheFormats) {
    if (!claimSettingsStore()) {
        return;
    }
    writeFile(m_work / "tune.mid", kRunningStatusFile);
    const ProcessResult r = cli({"tune.mid"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(contains(r.err, "no output format chosen")) << r.err;
    EXPECT_TRUE(contains(r.err, "Midi")) << r.err;
    EXPECT_TRUE(contains(r.err, "0x2000006")) << r.err;
#if defined(_WIN32)
    EXPECT_FALSE(settingsStored()) << "the settings are never saved";
#else
    EXPECT_TRUE(fs::is_empty(m_config)) << "the settings are never saved";
#endif
}

// Settings saved in the desktop program's layout drive a run that has no options. The saved coder,
// connector and destination folder are all used.
TEST_F(CliEndToEnd, UsesTheDesktopProgramsSavedChoices) {
    requirePlugins(kConnectorPlugins);
    if (!claimSettingsStore()) {
        return;
    }
    writeFile(m_work / "tune.mid", kRunningStatusFile);
    fs::create_directory(m_work / "saved");
    core::Settings saved;
    // 0x2000006 is the identifier the Midi coder declares. With the connector flag set, the saved
    // connector 0x3000001 yields hex text, as the read below shows.
    saved.coderdllid = 0x2000006;
    saved.connectordllid = 0x3000001;
    saved.lauchconnector = 1;
    saved.select = 1;
    saved.destdir = (m_work / "saved").string();
    saveSettings(saved);

    const ProcessResult r = cli({"tune.mid"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const Bytes text = readFile(m_work / "saved" / "tune.mid.txt");
    EXPECT_EQ(std::string(text.begin(), text.end()), hexOf(kStatusWrittenOut));

    // --connector and --dest replace the saved ones; the saved format stays.
    fs::create_directory(m_work / "given");
    // The connector name "none" turns off the saved connector, so the raw MIDI stream is written
    // into given.
    const ProcessResult overridden = cli({"--connector", "none", "--dest", "given", "tune.mid"});
    EXPECT_EQ(overridden.exitCode, 0) << overridden.err;
    EXPECT_EQ(readFile(m_work / "given" / "tune.mid"), kStatusWrittenOut);
}

// --list-plugins prints a rule of 80 asterisks, "CODER" and another rule. Each plug-in then gets a
// name line, indented Version and Date lines, and a blank line. Decoders are listed as well, and
// the report ends with a blank line.
TEST_F(CliEndToEnd, ListPluginsPrintsTheVersionsReport) {
    const ProcessResult r = cli({"--list-plugins"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> lines = linesOf(r.out);
    const std::string rule(80, '*');
    // At least seven lines, so lines[0] to lines[2] and lines.back() below are in range.
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(lines[0], rule);
    EXPECT_EQ(lines[1], "CODER");
    EXPECT_EQ(lines[2], rule);
    const auto midi = std::find(lines.begin(), lines.end(), "Coder Midi :");
    ASSERT_NE(midi, lines.end());
    // midi + 3 must lie before end so that the three dereferences below stay in range.
    ASSERT_LT(midi + 3, lines.end());
    EXPECT_EQ(*(midi + 1), "          Version :1.00");
    EXPECT_EQ(*(midi + 2), "          Date :20/06/2002");
    EXPECT_EQ(*(midi + 3), "");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Decoder Midi :"), lines.end());
    EXPECT_EQ(lines.back(), "");

    // Without --plugins and without a "plugins" folder here, the staged folder beside the
    // program is read.
    const ProcessResult besideProgram = cliRaw({"--list-plugins"});
    EXPECT_EQ(besideProgram.exitCode, 0);
    EXPECT_EQ(besideProgram.out, r.out);

    // An empty "plugins" folder in the current folder (the source tree's, say) does not hide
    // the plug-ins beside the program.
    fs::create_directory(m_work / "plugins");
    const ProcessResult here = cliRaw({"--list-plugins"});
    EXPECT_EQ(here.exitCode, 0);
    EXPECT_EQ(here.out, r.out);
    EXPECT_EQ(here.err, "");
}

// An empty folder given with --plugins is not an error: the exit code is 0, a warning goes to
// stderr, and the formats list shows "(none)".
TEST_F(CliEndToEnd, EmptyPluginFolderIsWarnedAbout) {
    fs::create_directory(m_work / "empty");
    const ProcessResult r = cliRaw({"--plugins", "empty", "--list-formats"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(contains(r.err, "no plug-in found")) << r.err;
    EXPECT_TRUE(contains(r.out, "(none)")) << r.out;
}

// Only the first line of the version output is checked. Help goes to stdout with nothing on
// stderr.
TEST_F(CliEndToEnd, VersionAndHelp) {
    const ProcessResult version = cliRaw({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(linesOf(version.out).front(), "Chimewright - V4.10");
    const ProcessResult help = cliRaw({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(contains(help.out, "Usage:"));
    EXPECT_EQ(help.err, "");
}

#if defined(_WIN32)
// A Windows program is given one command line, which its C runtime splits: each argument
// must come out as it went in, whatever spaces, quotes and backslashes it holds. (On POSIX
// the arguments are handed over as they are.)
TEST_F(CliEndToEnd, ArgumentsReachTheProgramAsGiven) {
    // Each value is an unknown format name, so every run exits 2. The first stderr line must echo
    // the value exactly between quotes, which proves the spaces, quotes and backslashes arrived
    // intact.
    for (const std::string format : {"two words", "a\"b", "end\\", "x\\\\\"y", "a\\\\b", "\" \\\"",
                                     "\\\\server\\share name\\", "ends in two \\\\"}) {
        const ProcessResult r = cli({"--format", format, "a.mid"});
        EXPECT_EQ(r.exitCode, 2) << format;
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
                  "tonebridge-cli: unknown format \"" + format + "\"");
    }
    // A tab in the value is shown escaped as \t in the message, so the expected text spells it as
    // "\\t".
    const ProcessResult tab = cli({"--format", "tab\tx", "a.mid"});
    EXPECT_EQ(tab.err.substr(0, tab.err.find('\n')), "tonebridge-cli: unknown format \"tab\\tx\"");
    // An empty value gets its own message instead of the unknown-format one.
    const ProcessResult empty = cli({"--format", "", "a.mid"});
    EXPECT_EQ(empty.err.substr(0, empty.err.find('\n')),
              "tonebridge-cli: empty value for --format");
}
#endif

// GD75 ringtones, once the GD plug-ins and the melody engine are built.
class CliGd : public CliEndToEnd {
protected:
    // When the base SetUp has already skipped the test, this returns before any plug-in check.
    // Otherwise both the GD and the connector plug-ins must be present.
    void SetUp() override {
        CliEndToEnd::SetUp();
        if (IsSkipped()) {
            return;
        }
        requirePlugins(kGdPlugins);
        requirePlugins(kConnectorPlugins);
    }
};

// Each example must code to a stream of 5 to 140 bytes, the payload of one SMS, and that stream
// must begin with 'D', 'H'.
TEST_F(CliGd, ExamplesFitOneSms) {
    for (const std::string name : {"tune", "three_voices"}) {
        fs::copy_file(kExamples / (name + ".mid"), m_work / (name + ".mid"));
        // The output takes the coder's extension .gd75 in place of .mid, beside the input.
        const ProcessResult r = cli({"--format", "Panasonic GD75", name + ".mid"});
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        const Bytes stream = readFile(m_work / (name + ".gd75"));
        ASSERT_GE(stream.size(), 5u) << name;
        EXPECT_LE(stream.size(), 140u) << name;
        EXPECT_EQ(stream[0], 'D');
        EXPECT_EQ(stream[1], 'H');
        // The size in the row must equal the size of the file actually written.
        EXPECT_TRUE(contains(r.out, name + ".mid: converted, " + std::to_string(stream.size()) +
                                        " bytes -> " + name + ".gd75\n"))
            << r.out;
    }
}

// Every refused option must exit 2 with an empty stdout and leave no output file, so it is checked
// before any conversion starts. The ringtone_fit filter plug-in is also required.
TEST_F(CliGd, FilterOptionsAreCheckedByTheFiltersSchemaBeforeAnyConversion) {
    const char* const fit[] = {"ringtone_fit"};
    requirePlugins(fit);
    fs::copy_file(kExamples / "long_tune.mid", m_work / "long_tune.mid");
    const struct {
        std::vector<std::string> args;
        const char* message;
    } refused[] = {
        {{"--transpose", "100"}, "option transpose: a whole number from "},
        {{"--filter-option", "speed=2"}, "unknown option \"speed\" of the filter "},
        {{"--filter-option", "voices"}, "malformed filter option \"voices\""},
        {{"--filter-option", "voices=1,track=2"}, "malformed filter option \"voices=1,track=2\""},
        {{"--section", "middle"}, "option section: one of "},
    };
    // Each refused option is appended after the input name, so options are also taken when they
    // follow file names.
    for (const auto& [args, message] : refused) {
        std::vector<std::string> line = {"--format", "gd75", "long_tune.mid"};
        line.insert(line.end(), args.begin(), args.end());
        const ProcessResult r = cli(line);
        EXPECT_EQ(r.exitCode, 2) << args[0];
        EXPECT_EQ(r.out, "") << args[0];
        EXPECT_TRUE(contains(r.err, message)) << r.err;
    }
    // None of the refused runs wrote an output.
    EXPECT_FALSE(fs::exists(m_work / "long_tune.gd75"));

    // Values the schema takes reach the filter, whichever name gave them.
    const ProcessResult r = cli(
        {"--format", "gd75", "--voices", "1", "--filter-option", "transpose=2", "long_tune.mid"});
    // The row reports the transposition the filter applied, here two semitones up.
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "+2 semitones")) << r.out;
}

// A melody too long for one SMS fails its row with exit 1. The row uses the capitalised "Error:",
// and no file is written.
TEST_F(CliGd, TooLongMelodyIsRefused) {
    fs::copy_file(kExamples / "long_tune.mid", m_work / "long_tune.mid");
    const ProcessResult r = cli({"--format", "gd75", "long_tune.mid"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(contains(r.out, "long_tune.mid: Error: More than one SMS - ")) << r.out;
    EXPECT_FALSE(fs::exists(m_work / "long_tune.gd75"));
}

TEST_F(CliGd, RoundTripThroughHexText) {
    fs::copy_file(kExamples / "tune.mid", m_work / "tune.mid");
    // This first coding gives the reference stream that every later step must reproduce.
    ASSERT_EQ(cli({"--format", "Panasonic GD75", "tune.mid"}).exitCode, 0);
    const Bytes stream = readFile(m_work / "tune.gd75");

    // MIDI -> GD75 as hex text.
    fs::create_directory(m_work / "text");
    const ProcessResult text =
        cli({"--format", "Panasonic GD75", "--connector", "Txt", "--dest", "text", "tune.mid"});
    ASSERT_EQ(text.exitCode, 0) << text.out << text.err;
    const Bytes hex = readFile(m_work / "text" / "tune.gd75.txt");
    EXPECT_EQ(std::string(hex.begin(), hex.end()), hexOf(stream));

    // Hex text -> GD75: unwrapped, decoded and coded again into the same stream.
    fs::create_directory(m_work / "again");
    // The input path includes its folder. The output name is cut at the first point and goes to
    // the again folder.
    const ProcessResult again =
        cli({"--format", "Panasonic GD75", "--dest", "again", "text/tune.gd75.txt"});
    ASSERT_EQ(again.exitCode, 0) << again.out << again.err;
    EXPECT_EQ(readFile(m_work / "again" / "tune.gd75"), stream);

    // GD75 -> MIDI, whose melody codes once more into the same stream.
    fs::create_directory(m_work / "midi");
    const ProcessResult midi = cli({"--format", "Midi", "--dest", "midi", "again/tune.gd75"});
    ASSERT_EQ(midi.exitCode, 0) << midi.out << midi.err;
    EXPECT_TRUE(contains(midi.out, std::string("-> midi") + core::kPathSeparator + "tune.mid\n"))
        << midi.out;
    // With no --dest, the output is written beside its input, inside the midi folder.
    const ProcessResult last = cli({"--format", "gd75", "midi/tune.mid"});
    ASSERT_EQ(last.exitCode, 0) << last.out << last.err;
    EXPECT_EQ(readFile(m_work / "midi" / "tune.gd75"), stream);
}

// Codes to GD85/95 (named in lower case), decodes to MIDI, and codes again by numeric identifier.
// The stream must come out the same, so 0x2000003 selects that same coder.
TEST_F(CliGd, ThreeVoicesThroughGd95AndBack) {
    fs::copy_file(kExamples / "three_voices.mid", m_work / "three_voices.mid");
    const ProcessResult coded = cli({"--format", "panasonic gd85/95", "three_voices.mid"});
    ASSERT_EQ(coded.exitCode, 0) << coded.out << coded.err;
    const Bytes stream = readFile(m_work / "three_voices.gd85_95");
    ASSERT_FALSE(stream.empty());

    fs::create_directory(m_work / "midi");
    const ProcessResult midi = cli({"--format", "Midi", "--dest", "midi", "three_voices.gd85_95"});
    ASSERT_EQ(midi.exitCode, 0) << midi.out << midi.err;
    const ProcessResult again = cli({"--format", "0x2000003", "midi/three_voices.mid"});
    ASSERT_EQ(again.exitCode, 0) << again.out << again.err;
    EXPECT_EQ(readFile(m_work / "midi" / "three_voices.gd85_95"), stream);
}

} // namespace
} // namespace tonebridge::test
