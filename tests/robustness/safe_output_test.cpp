// Output folders that refuse to be written: read-only, missing, a path through a regular
// file, and full. Each must leave every existing file as it was and no temporary file behind,
// mark the row failed with "error : file cannot be created", and the batch run must go on with
// the next row.
#include "tonebridge/core/conversion.h"
#include "tonebridge/core/file_list.h"
#include "tonebridge/core/plugin_registry.h"
#include "tonebridge/core/rows.h"
#include "tonebridge/core/settings.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace tonebridge::core;

constexpr int32_t kMidiWriter = 0x2000006;
constexpr int32_t kBinaryToText = 0x3000001;

// Reads the whole file as bytes; a file that cannot be opened gives an empty string instead of an
// error.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

/// Every regular file under a folder with its content.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    // Keyed by full path, so comparing two snapshots shows changed content as well as any file
    // added, such as a temporary one, or removed.
    std::map<std::string, std::string> files;
    std::error_code ec;
    // A missing path or a regular file gives an empty map instead of an error, so the tests can
    // watch the root whatever the output path is.
    if (!fs::is_directory(folder, ec)) {
        return files;
    }
    // The iterator throws if it cannot list a folder; the read-only case keeps owner read and
    // exec, so its folder can still be listed.
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            files[entry.path().string()] = readText(entry.path());
        }
    }
    return files;
}

class SafeOutput : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep parallel runs and the tests of this fixture out of
        // each other's folders.
        m_root = fs::temp_directory_path() /
                 ("tb_safe_output_" + std::to_string(getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier run with the same process id left, so the sources can be copied
        // in without a clash.
        fs::remove_all(m_root);
        fs::create_directories(m_root / "in");
        for (const char* name : {"tune.mid", "three_voices.mid"}) {
            fs::copy_file(fs::path(TB_EXAMPLES_DIR) / name, m_root / "in" / name);
        }
        m_registry.loadFrom(TB_STAGE_PLUGINS_DIR);
        m_settings.coderdllid = kMidiWriter;
        m_settings.connectordllid = kBinaryToText;
        // Together with the connector id, this makes every row run the coder and then the
        // connector, so both write steps face the refusing folder.
        m_settings.lauchconnector = 1;
        m_settings.select = 1;
    }

    void TearDown() override {
        // The error-code overloads keep a failed cleanup from throwing out of TearDown.
        std::error_code ec;
        fs::permissions(m_root, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(m_root, ec);
    }

    /// Converts both sources into destdir; checks that both rows failed as uncreatable output
    /// and that nothing under watch changed.
    void expectBothRowsRefused(const std::string& destdir, const fs::path& watch,
                               const char* status = kErrCannotCreate) {
        m_settings.destdir = destdir;
        // Both snapshots are taken before the run, so any file written, changed or left behind
        // shows up in the comparison afterwards.
        const auto before = snapshot(watch);
        const auto sourcesBefore = snapshot(m_root / "in");
        const std::vector<std::string> files = {(m_root / "in" / "tune.mid").string(),
                                                (m_root / "in" / "three_voices.mid").string()};
        RowsModel rows;
        addFiles(m_registry, rows, files);
        int reported = 0;
        BatchCallbacks callbacks;
        // Each result goes into its row; counting the calls proves that the run went on after the
        // first row failed.
        callbacks.finished = [&](std::size_t index, const ConversionResult& result) {
            showResult(rows, static_cast<int>(index), result);
            ++reported;
        };
        const int converted = runBatch(m_registry, m_settings, files, callbacks);
        rows.setCounterLine(convertedLine(converted));
        EXPECT_EQ(converted, 0);
        EXPECT_EQ(reported, 2) << "the run stopped at the failed row";
        for (int row = 0; row < 2; ++row) {
            EXPECT_EQ(rows.cellText(row, kColStatus), status) << "row " << row;
            EXPECT_EQ(rows.row(row).colors->textColor, kColorRed);
            EXPECT_EQ(rows.row(row).colors->backgroundColor, kColorYellow);
        }
        // With no row converted, the counter line is "0" followed by kCounterConverted.
        EXPECT_EQ(rows.counterLine(), std::string("0") + kCounterConverted);
        EXPECT_EQ(snapshot(watch), before) << "a file was changed, or a temporary one left";
        EXPECT_EQ(snapshot(m_root / "in"), sourcesBefore);
    }

    fs::path m_root;
    PluginRegistry m_registry;
    Settings m_settings;
};

TEST_F(SafeOutput, MissingFolderIsNotCreated) {
    expectBothRowsRefused((m_root / "missing").string(), m_root);
    // The run must refuse the path and not create the folder to write into.
    EXPECT_FALSE(fs::exists(m_root / "missing"));
}

TEST_F(SafeOutput, FolderThatIsARegularFileStaysAsItWas) {
    // A regular file takes the place of the output folder, so the run must neither replace it nor
    // write through it.
    writeText(m_root / "out", "not a folder");
    expectBothRowsRefused((m_root / "out").string(), m_root);
    EXPECT_EQ(readText(m_root / "out"), "not a folder");
}

TEST_F(SafeOutput, ReadOnlyFolderKeepsItsFiles) {
    if (geteuid() == 0) {
        // Permission bits do not stop root; the regular-file and full-folder cases cover the
        // same refusal for root.
        GTEST_SKIP() << "running as root: a read-only folder does not refuse writes";
    }
    const fs::path out = m_root / "out";
    fs::create_directories(out);
    writeText(out / "tune.mid.txt", "earlier output");
    // Owner read and exec only: the folder can be listed, but no file can be created in it.
    fs::permissions(out, fs::perms::owner_read | fs::perms::owner_exec);
    expectBothRowsRefused(out.string(), out);
    EXPECT_EQ(readText(out / "tune.mid.txt"), "earlier output");
}

TEST_F(SafeOutput, FullFolderKeepsItsFilesAndLeavesNoTemporaryFile) {
    const fs::path out = m_root / "full";
    fs::create_directories(out);
    // A 64 KiB tmpfs mounted over the folder gives a disk that can really fill; mounting needs
    // root, so other users skip this test.
    if (mount("tmpfs", out.c_str(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): " << std::strerror(errno);
    }
    // Written before the filler, so it exists while the disk is full and must come through the run
    // unchanged.
    writeText(out / "tune.mid.txt", "earlier output");
    {
        // Fill the rest of the folder.
        std::ofstream filler(out / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        // Up to 64 blocks of 4 KiB, 256 KiB in all, which is more than the 64 KiB tmpfs holds; the
        // loop stops at the first write that fails.
        for (int i = 0; i < 64 && filler.write(block.data(), block.size()); ++i) {
            filler.flush();
        }
    }
    expectBothRowsRefused(out.string(), out, kErrDiskFull);
    EXPECT_EQ(readText(out / "tune.mid.txt"), "earlier output");
    // A lazy detach, so the unmount succeeds even if something still holds the folder, and
    // TearDown can then remove it.
    umount2(out.c_str(), MNT_DETACH);
}

} // namespace
