// tonebridge-cli against what an unlucky or hostile user gives it: FIFOs, devices and huge
// files as input, outputs that collide within one run, a destination that is missing or
// empty, read-only outputs, interrupts in the middle of a write, and names that would drive
// the terminal. Each case must fail its row (or the run) clearly, quickly, and lose nothing.
// What only POSIX has (FIFOs, devices, permission bits, signals, control characters in file
// names) is tried on POSIX only.
#include "cli_test_support.h"

#include "tonebridge/core/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#if !defined(_WIN32)
#include <csignal>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tonebridge::test {
namespace {

/// Long enough for a loaded machine, short enough that a hang shows as a failure.
constexpr int kNoHangMs = 60000;

/// Copies plug-in libraries (file names without kLibrarySuffix) from folder from into to.
void copyPlugins(const fs::path& from, std::initializer_list<const char*> names,
                 const fs::path& to) {
    fs::create_directories(to);
    for (const char* name : names) {
        const std::string file = std::string(name) + kLibrarySuffix;
        fs::copy_file(from / file, to / file, fs::copy_options::overwrite_existing);
    }
}

#if !defined(_WIN32)
/// A user and group that own nothing of the test's (nobody, nogroup).
constexpr uid_t kSomeOtherUser = 65534;

/// A MIDI file of about size bytes: one track of long text events.
Bytes bigMidiFile(std::size_t size) {
    Bytes event = {0x00, 0xFF, 0x01, 0x83, 0xE8, 0x00}; // 64,000 bytes of text
    event.resize(event.size() + 64000, 'x');
    Bytes body;
    while (body.size() < size) {
        body.insert(body.end(), event.begin(), event.end());
    }
    body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
    return concat({chunk("MThd", {0x00, 0x00, 0x00, 0x01, 0x00, 0x60}), chunk("MTrk", body)});
}
#endif

class UnluckyUser : public CliFixture {
protected:
    ProcessResult cliWithin(std::vector<std::string> args, int limitMs = kNoHangMs) {
        args.insert(args.begin(), {"--plugins", kPlugins.string()});
        return waitProcess(start(args), limitMs);
    }

    RunningProcess start(const std::vector<std::string>& args) {
        return startProcess(TB_CLI_PROGRAM, args, m_work, {{"XDG_CONFIG_HOME", m_config.string()}},
                            m_scratch);
    }

    /// The hidden temporary files of the writer in folder.
    static std::vector<std::string> temporaries(const fs::path& folder) {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind('.', 0) == 0 && contains(name, ".tmp")) {
                names.push_back(name);
            }
        }
        return names;
    }
};

#if !defined(_WIN32)
TEST_F(UnluckyUser, FifoDeviceAndHugeInputsFailTheirRowAtOnce) {
    writeFile(m_work / "a.mid", kRunningStatusFile);
    writeFile(m_work / "c.mid", kRunningStatusFile);
    ASSERT_EQ(mkfifo((m_work / "x.mid").c_str(), 0644), 0);
    // Sparse: 4 GiB that take no room, once with an extension nobody reads.
    for (const char* name : {"huge.mid", "huge.xyz"}) {
        std::ofstream(m_work / name).close();
        fs::resize_file(m_work / name, std::uintmax_t{4} << 30);
    }
    fs::create_directory(m_work / "out");
    const ProcessResult r = cliWithin({"--format", "Midi", "--dest", "out", "a.mid", "x.mid",
                                       "/dev/zero", "huge.mid", "huge.xyz", "c.mid"});
    ASSERT_FALSE(r.timedOut) << "the run hung on an input";
    EXPECT_EQ(r.exitCode, 1);
    const std::vector<std::string> lines = linesOf(r.out);
    ASSERT_EQ(lines.size(), 7u) << r.out;
    EXPECT_TRUE(contains(lines[0], "a.mid: converted")) << lines[0];
    EXPECT_EQ(lines[1], "x.mid: error : not a regular file");
    EXPECT_EQ(lines[2], "/dev/zero: error : not a regular file");
    EXPECT_EQ(lines[3], "huge.mid: error : file too large (more than 256 MiB)");
    EXPECT_EQ(lines[4], "huge.xyz: error : Input format not supported");
    EXPECT_TRUE(contains(lines[5], "c.mid: converted")) << lines[5];
    EXPECT_EQ(lines[6], "2 file(s) converted successfully");
}
#else
/// Makes a file of size bytes that takes no room: marked sparse first (NTFS would otherwise
/// set aside the room; where the mark is unknown, as under Wine, the file system's own
/// sparse files serve).
void makeSparseFile(const fs::path& path, std::uint64_t size) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD ignored = 0;
    DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(size);
    const bool sized = SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    CloseHandle(file);
    ASSERT_TRUE(sized);
}

// Windows has no FIFOs; its null device stands for the devices.
TEST_F(UnluckyUser, DeviceAndHugeInputsFailTheirRowAtOnce) {
    writeFile(m_work / "a.mid", kRunningStatusFile);
    writeFile(m_work / "c.mid", kRunningStatusFile);
    for (const char* name : {"huge.mid", "huge.xyz"}) {
        ASSERT_NO_FATAL_FAILURE(makeSparseFile(m_work / name, std::uint64_t{4} << 30));
    }
    fs::create_directory(m_work / "out");
    const ProcessResult r = cliWithin(
        {"--format", "Midi", "--dest", "out", "a.mid", "NUL", "huge.mid", "huge.xyz", "c.mid"});
    ASSERT_FALSE(r.timedOut) << "the run hung on an input";
    EXPECT_EQ(r.exitCode, 1);
    const std::vector<std::string> lines = linesOf(r.out);
    ASSERT_EQ(lines.size(), 6u) << r.out;
    EXPECT_TRUE(contains(lines[0], "a.mid: converted")) << lines[0];
    // Whether the C runtime's stat sees the null device at all depends on the runtime
    // (Wine's finds nothing there); either way the row fails before anything is read.
    EXPECT_TRUE(lines[1] == "NUL: error : not a regular file" ||
                lines[1] == "NUL: error : file cannot be opened")
        << lines[1];
    EXPECT_EQ(lines[2], "huge.mid: error : file too large (more than 256 MiB)");
    EXPECT_EQ(lines[3], "huge.xyz: error : Input format not supported");
    EXPECT_TRUE(contains(lines[4], "c.mid: converted")) << lines[4];
    EXPECT_EQ(lines[5], "2 file(s) converted successfully");
}
#endif

TEST_F(UnluckyUser, OutputsOfOneRunNeverReplaceEachOtherOrAnInput) {
    requirePlugins(kGdPlugins);
    // Two sources of one name into one folder: the later row fails, naming the file.
    for (const char* dir : {"a", "b", "out"}) {
        fs::create_directory(m_work / dir);
    }
    writeFile(m_work / "a" / "y.mid", kRunningStatusFile);
    fs::copy_file(kExamples / "tune.mid", m_work / "b" / "y.mid");
    const Bytes second = readFile(m_work / "b" / "y.mid");
    ProcessResult r = cli({"--format", "Midi", "--dest", "out", "a/y.mid", "b/y.mid"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(linesOf(r.out)[1],
              "b/y.mid: error : y.mid was already written by an earlier file of this run");
    EXPECT_EQ(readFile(m_work / "out" / "y.mid"), kStatusWrittenOut);
    EXPECT_EQ(readFile(m_work / "b" / "y.mid"), second);

    // x.mid would write x.gd75, an input read later in the run; x.gd75 would write itself.
    fs::copy_file(kExamples / "tune.mid", m_work / "x.mid");
    ASSERT_EQ(cli({"--format", "gd75", "--dest", "out", "x.mid"}).exitCode, 0);
    fs::rename(m_work / "out" / "x.gd75", m_work / "x.gd75");
    const Bytes stream = readFile(m_work / "x.gd75");
    r = cli({"--format", "gd75", "x.mid", "x.gd75"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(linesOf(r.out),
              (std::vector<std::string>{"x.mid: error : x.gd75 would replace an input of this run",
                                        "x.gd75: error : x.gd75 would replace an input of this run",
                                        "0 file(s) converted successfully"}));
    EXPECT_EQ(readFile(m_work / "x.gd75"), stream);

    // A file left by an earlier run is still replaced.
    r = cli({"--format", "gd75", "x.mid"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
}

TEST_F(UnluckyUser, AnEmptyOrOverlongSavedDestinationNeverWritesToTheRoot) {
    if (!claimSettingsStore()) {
        return;
    }
    // The root of the program's folder: on Windows, that of its drive.
    const fs::path inRoot = m_work.root_path() / "tune.mid";
    ASSERT_FALSE(fs::exists(inRoot)) << "a file of that name is already in the root";
    writeFile(m_work / "tune.mid", kRunningStatusFile);
    for (const std::string& destdir : {std::string(), std::string(400, 'd')}) {
        core::Settings saved;
        saved.coderdllid = 0x2000006;
        saved.select = 1;
        saved.destdir = destdir;
        saveSettings(saved);

        const ProcessResult r = cli({"tune.mid"});
        EXPECT_EQ(r.exitCode, 1) << destdir.size();
        EXPECT_EQ(linesOf(r.out)[0],
                  std::string("tune.mid: error : no destination folder set, refused to write "
                              "into \"") +
                      core::kPathSeparator + '"');
        EXPECT_FALSE(fs::exists(inRoot));
    }
}

TEST_F(UnluckyUser, AnUnusableDestinationStopsTheRunBeforeAnyFileIsRead) {
#if defined(_WIN32)
    writeFile(m_work / "x.mid", kRunningStatusFile);
#else
    // A FIFO as input shows that nothing is read: it would block the run.
    ASSERT_EQ(mkfifo((m_work / "x.mid").c_str(), 0644), 0);
#endif
    writeFile(m_work / "plain", {});
    const struct {
        const char* dest;
        const char* error;
    } cases[] = {
        {"missing", "tonebridge-cli: destination folder does not exist: missing\n"},
        {"plain", "tonebridge-cli: destination is not a folder: plain\n"},
#if !defined(_WIN32)
        // No file can be made in /proc, whoever runs the test.
        {"/proc", "tonebridge-cli: cannot write into the destination folder: /proc\n"},
#endif
    };
    for (const auto& c : cases) {
        const ProcessResult r = cliWithin({"--format", "Midi", "--dest", c.dest, "x.mid"});
        ASSERT_FALSE(r.timedOut) << c.dest;
        EXPECT_EQ(r.exitCode, 2) << c.dest;
        EXPECT_EQ(r.out, "") << c.dest;
        EXPECT_EQ(r.err, c.error);
    }
}

TEST_F(UnluckyUser, AReplacedOutputKeepsItsModeAndAReadOnlyOneIsRefused) {
    writeFile(m_work / "tune.mid", kRunningStatusFile);
    fs::create_directory(m_work / "out");
    const fs::path output = m_work / "out" / "tune.mid";
    writeFile(output, {1, 2, 3});
#if !defined(_WIN32)
    // The permission bits stay; set-user-ID, set-group-ID and sticky never do (a file of
    // another user's replaced by root would otherwise run as root).
    for (const auto& [before, after] : {std::pair{0600u, 0600u}, std::pair{07755u, 0755u}}) {
        writeFile(output, {1, 2, 3});
        ASSERT_EQ(chmod(output.c_str(), before), 0);
        if (geteuid() == 0) {
            ASSERT_EQ(chown(output.c_str(), kSomeOtherUser, kSomeOtherUser), 0);
        }
        ASSERT_EQ(cli({"--format", "Midi", "--dest", "out", "tune.mid"}).exitCode, 0);
        EXPECT_EQ(readFile(output), kStatusWrittenOut);
        struct stat info {};
        ASSERT_EQ(stat(output.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, after);
    }

    writeFile(output, {1, 2, 3});
    ASSERT_EQ(chmod(output.c_str(), 0444), 0);
#else
    // Windows keeps no permission bits, only the read-only attribute, which this sets.
    ASSERT_EQ(cli({"--format", "Midi", "--dest", "out", "tune.mid"}).exitCode, 0);
    EXPECT_EQ(readFile(output), kStatusWrittenOut);

    writeFile(output, {1, 2, 3});
    fs::permissions(output, fs::perms::owner_read, fs::perm_options::replace);
#endif
    const ProcessResult r = cli({"--format", "Midi", "--dest", "out", "tune.mid"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(linesOf(r.out)[0], "tune.mid: error : file is read-only");
    EXPECT_EQ(readFile(output), (Bytes{1, 2, 3}));
    EXPECT_TRUE(temporaries(m_work / "out").empty());
#if defined(_WIN32)
    // A read-only file cannot be removed there.
    fs::permissions(output, fs::perms::owner_write, fs::perm_options::add);
#endif
}

TEST_F(UnluckyUser, AnInterruptDuringAWriteLeavesNoTemporaryFile) {
    requirePlugins(kConnectorPlugins);
    fs::create_directory(m_work / "out");
#if !defined(_WIN32)
    // About 100 MB of MIDI (100 tracks of 16 long text events), written as 200 MB of hex
    // text: long enough a write to be interrupted in the middle.
    Bytes event = {0x00, 0xFF, 0x01, 0x83, 0xF4, 0x00};
    event.resize(event.size() + 64000, 'x');
    Bytes body;
    for (int i = 0; i < 16; ++i) {
        body.insert(body.end(), event.begin(), event.end());
    }
    body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
    const Bytes track = chunk("MTrk", body);
    Bytes file = chunk("MThd", {0x00, 0x01, 0x00, 100, 0x00, 0x60});
    for (int i = 0; i < 100; ++i) {
        file.insert(file.end(), track.begin(), track.end());
    }
    writeFile(m_work / "big.mid", file);
    file.clear();

    // A new output is written without a name until it is whole; one that replaces a file is
    // written under a temporary name. Either way the child has a file of the folder open.
    const std::string inOut = (m_work / "out").string() + "/";
    const auto writing = [&inOut](int pid) {
        const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
        std::error_code ec;
        for (const fs::directory_entry& fd : fs::directory_iterator(fds, ec)) {
            if (fs::read_symlink(fd.path(), ec).string().rfind(inOut, 0) == 0) {
                return true;
            }
        }
        return false;
    };
    for (const int signal : {SIGINT, SIGTERM}) {
        const bool replacing = signal == SIGTERM;
        if (replacing) {
            writeFile(m_work / "out" / "big.mid.txt", Bytes{1, 2, 3});
        }
        const RunningProcess child = start({"--plugins", kPlugins.string(), "--format", "Midi",
                                            "--connector", "Txt", "--dest", "out", "big.mid"});
        // Wait for the output to be written, then interrupt.
        bool seen = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!seen && std::chrono::steady_clock::now() < deadline) {
            seen = writing(child.pid);
            if (!seen) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        ASSERT_TRUE(seen) << "the output was never seen being written";
        kill(child.pid, signal);
        const ProcessResult r = waitProcess(child, kNoHangMs);
        EXPECT_EQ(r.exitCode, 128 + signal);
        EXPECT_TRUE(temporaries(m_work / "out").empty());
        if (replacing) {
            EXPECT_EQ(readFile(m_work / "out" / "big.mid.txt"), (Bytes{1, 2, 3}));
        } else {
            EXPECT_FALSE(fs::exists(m_work / "out" / "big.mid.txt"));
        }
    }
#endif

    // A stale temporary file of an earlier crash is neither used nor reported.
    writeFile(m_work / "out" / ".tune.mid.tmp1_0", {9});
    writeFile(m_work / "tune.mid", kRunningStatusFile);
    const ProcessResult r = cli({"--format", "Midi", "--dest", "out", "tune.mid"});
    EXPECT_EQ(linesOf(r.out)[0], "tune.mid: converted, " +
                                     std::to_string(kStatusWrittenOut.size()) + " bytes -> out" +
                                     core::kPathSeparator + "tune.mid");
    EXPECT_EQ(readFile(m_work / "out" / ".tune.mid.tmp1_0"), Bytes{9});
}

TEST_F(UnluckyUser, OrdinaryNamesAndHexTextAsPeopleKeepItAreRead) {
    requirePlugins(kConnectorPlugins);
    fs::create_directory(m_work / "out");
    // Names with more points than extensions: no connector reads "mid", a decoder does.
    const struct {
        const char* input;
        const char* output;
        std::string content;
    } cases[] = {
        {"v1.2.mid", "v1.mid", {}},
        {"Mr. Bean.mid", "Mr.mid", {}},
        {".hidden.mid", ".mid", {}},
        {"a.mid.mid", "a.mid", {}},
        // Hexadecimal text of either case, with the line ends and breaks editors add.
        {"lower.mid.txt", "lower.mid", core::toLower(hexOf(kRunningStatusFile)) + "\n"},
        {"crlf.mid.txt", "crlf.mid", hexOf(kRunningStatusFile) + "\r\n"},
        {"wrapped.mid.txt", "wrapped.mid",
         hexOf(kRunningStatusFile).insert(8, " \t").insert(30, "\r\n")},
    };
    std::vector<std::string> args = {"--format", "Midi", "--dest", "out"};
    for (const auto& c : cases) {
        writeFile(m_work / c.input, c.content.empty() ? kRunningStatusFile
                                                      : Bytes(c.content.begin(), c.content.end()));
        args.emplace_back(c.input);
    }
    const ProcessResult r = cli(args);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    for (const auto& c : cases) {
        EXPECT_EQ(readFile(m_work / "out" / c.output), kStatusWrittenOut) << c.input;
    }

    // Anything else in hexadecimal text is refused, never turned into a computed byte.
    const std::string bad = hexOf(kRunningStatusFile) + "G0";
    writeFile(m_work / "bad.mid.txt", Bytes(bad.begin(), bad.end()));
    const ProcessResult refused = cli({"--format", "Midi", "--dest", "out", "bad.mid.txt"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(linesOf(refused.out)[0], "bad.mid.txt: Error : Bad input string");
}

TEST_F(UnluckyUser, AnUnusableSavedDestinationStopsTheRunLikeDest) {
    if (!claimSettingsStore()) {
        return;
    }
    writeFile(m_work / "tune.mid", kRunningStatusFile);
    writeFile(m_work / "plain", {});
    const struct {
        const char* dest;
        const char* error;
    } cases[] = {
        {"missing", "tonebridge-cli: destination folder does not exist: missing\n"},
        {"plain", "tonebridge-cli: destination is not a folder: plain\n"},
    };
    for (const auto& c : cases) {
        core::Settings saved;
        saved.coderdllid = 0x2000006;
        saved.select = 1;
        saved.destdir = c.dest;
        saveSettings(saved);
        const ProcessResult r = cli({"tune.mid"});
        EXPECT_EQ(r.exitCode, 2) << c.dest;
        EXPECT_EQ(r.out, "") << c.dest;
        EXPECT_EQ(r.err, c.error);
    }
}

TEST_F(UnluckyUser, APlugInThatBreaksTheContractFailsItsRowNamingIt) {
    const fs::path plugins = m_root / "plugs";
    copyPlugins(kPlugins, {"midi_reader", "midi_writer"}, plugins);
    copyPlugins(TB_TEST_PLUGINS_DIR,
                {"tp_lie_name", "tp_lie_tree", "tp_lie_message", "tp_lie_count", "tp_lie_size",
                 "tp_coder_huge"},
                plugins);
    const std::string broken = "error : unusable result from the plug-in ";
    const struct {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{"--format", "Midi", "x.liename"},
         "x.liename: " + broken + "tp_lie_name" + kLibrarySuffix},
        {{"--format", "Midi", "x.lietree"},
         "x.lietree: " + broken + "tp_lie_tree" + kLibrarySuffix},
        // Cut at the end of its block: at least the 24 bytes it asked for.
        {{"--format", "Midi", "x.liemessage"}, "x.liemessage: " + std::string(24, 'e')},
        {{"--format", "0x2000201", "tune.mid"},
         "tune.mid: " + broken + "tp_lie_count" + kLibrarySuffix},
        {{"--format", "Midi", "--connector", "0x3000201", "tune.mid"},
         "tune.mid: " + broken + "tp_lie_size" + kLibrarySuffix},
        // Honest, but larger than the program would read back: not written.
        {{"--format", "0x2000202", "tune.mid"},
         "tune.mid: error : output too large (more than 256 MiB)"},
    };
    for (const char* input : {"x.liename", "x.lietree", "x.liemessage"}) {
        writeFile(m_work / input, {1, 2, 3});
    }
    writeFile(m_work / "tune.mid", kRunningStatusFile);
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--plugins", plugins.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProcessResult r = cliRaw(args);
        EXPECT_EQ(r.exitCode, 1) << c.line;
        EXPECT_EQ(linesOf(r.out)[0].substr(0, c.line.size()), c.line);
    }

    // A second coder with the Midi writer's identifier and extension: warned about, and the
    // one named as used is the one --format Midi writes through (it writes two outputs).
    copyPlugins(TB_TEST_PLUGINS_DIR, {"tp_coder_midi"}, plugins);
    const ProcessResult list = cliRaw({"--plugins", plugins.string(), "--list-plugins"});
    const std::string writer = std::string("midi_writer") + kLibrarySuffix;
    const std::string other = std::string("tp_coder_midi") + kLibrarySuffix;
    const bool writerUsed = contains(list.err, "; " + writer + " is used");
    for (const std::string what : {"identifier 0x2000006", "extension .mid"}) {
        EXPECT_TRUE(contains(list.err, "warning: " + what + " is declared by ")) << list.err;
    }
    EXPECT_TRUE(writerUsed || contains(list.err, "; " + other + " is used")) << list.err;
    fs::create_directory(m_work / "out");
    ASSERT_EQ(
        cliRaw({"--plugins", plugins.string(), "--format", "Midi", "--dest", "out", "tune.mid"})
            .exitCode,
        0);
    EXPECT_EQ(fs::exists(m_work / "out" / "tune.mid"), writerUsed);
}

#if !defined(_WIN32)
TEST_F(UnluckyUser, PlugInsComeFromBesideTheProgramAndOnlyFromTrustedFiles) {
    // A "plugins" folder where the program is started (a downloaded folder) is not loaded.
    const ProcessResult staged = cli({"--list-plugins"});
    copyPlugins(kPlugins, {"midi_writer"}, m_work / "plugins");
    const ProcessResult here = cliRaw({"--list-plugins"});
    EXPECT_EQ(here.out, staged.out);

    // A library, or a whole folder, that other users may write is not loaded, with a warning.
    const fs::path plugins = m_root / "plugs";
    copyPlugins(kPlugins, {"midi_reader", "midi_writer"}, plugins);
    const std::string reader = (plugins / (std::string("midi_reader") + kLibrarySuffix)).string();
    ASSERT_EQ(chmod(reader.c_str(), 0757), 0);
    const ProcessResult file = cliRaw({"--plugins", plugins.string(), "--list-plugins"});
    EXPECT_EQ(file.err, "tonebridge-cli: warning: plug-in writable by other users, not loaded: " +
                            reader + "\n");
    EXPECT_FALSE(contains(file.out, "Decoder Midi")) << file.out;
    EXPECT_TRUE(contains(file.out, "Coder Midi")) << file.out;

    ASSERT_EQ(chmod(reader.c_str(), 0755), 0);
    ASSERT_EQ(chmod(plugins.c_str(), 0777), 0);
    const ProcessResult folder = cliRaw({"--plugins", plugins.string(), "--list-plugins"});
    EXPECT_TRUE(contains(folder.err, "warning: plug-in folder writable by other users, nothing "
                                     "loaded from it: " +
                                         plugins.string() + "\n"))
        << folder.err;
    EXPECT_FALSE(contains(folder.out, "Coder Midi")) << folder.out;
}

TEST_F(UnluckyUser, AFullDiskOrAFullStdoutIsAFailure) {
    writeFile(m_work / "tune.mid", kRunningStatusFile);
    // The report lost on a full device: exit 1 and a word on stderr, though the file converted.
    const ProcessResult lost = runProcess("/bin/sh",
                                          {"-c", "exec \"$0\" \"$@\" >/dev/full", TB_CLI_PROGRAM,
                                           "--plugins", kPlugins.string(), "--format", "Midi",
                                           "--dest", m_scratch.string(), "tune.mid"},
                                          m_work, {{"XDG_CONFIG_HOME", m_config.string()}}, m_root);
    EXPECT_EQ(lost.exitCode, 1);
    EXPECT_EQ(lost.err, "tonebridge-cli: the report could not be written to standard output\n");
    EXPECT_EQ(readFile(m_scratch / "tune.mid"), kStatusWrittenOut);

    // A destination without room: a small file system of its own (root only).
    const fs::path full = m_root / "full";
    fs::create_directory(full);
    if (mount("tmpfs", full.c_str(), "tmpfs", 0, "size=16k") != 0) {
        GTEST_SKIP() << "no small file system can be mounted here";
    }
    writeFile(m_work / "big.mid", bigMidiFile(100000));
    const ProcessResult r = cli({"--format", "Midi", "--dest", full.string(), "big.mid"});
    const std::vector<std::string> left = temporaries(full);
    umount2(full.c_str(), MNT_DETACH);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(linesOf(r.out)[0], "big.mid: error : disk full");
    EXPECT_TRUE(left.empty());
}

TEST_F(UnluckyUser, ControlCharactersInNamesAreShownEscaped) {
    const std::string name = "a\nb\x1b[31m\xc2\x9b.mid";
    writeFile(m_work / name, kTruncatedFile);
    const ProcessResult r = cli({"--format", "Midi", name});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "a\\nb\\x1b[31m\\xc2\\x9b.mid: error : wrong Midi file\n"
                     "0 file(s) converted successfully\n");
    EXPECT_EQ(r.err, "tonebridge-cli: a\\nb\\x1b[31m\\xc2\\x9b.mid: error : wrong Midi file\n");
}
#endif

} // namespace
} // namespace tonebridge::test
