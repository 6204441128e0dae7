/*
 * Pins the file name helpers and outputName's naming: splitting at the last one or two points,
 * separating folder from name, matching normalAbsolutePath with what std::filesystem builds, and
 * naming outputs beside the source, numbered per buffer or placed in a destination folder. Paths
 * are built with kSep so the expectations hold with either separator.
 */
#include "tonebridge/core/conversion.h"
#include "tonebridge/core/file_name.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tonebridge::core {
namespace {

// The platform separator, so every expected path uses the separator the code under test uses.
const std::string kSep(1, kPathSeparator);

void expectSplit(const char* name, const char* base, const char* inner, const char* outer) {
    const FileNameParts parts = splitFileName(name);
    EXPECT_EQ(parts.base, base) << name;
    EXPECT_EQ(parts.inner, inner) << name;
    EXPECT_EQ(parts.outer, outer) << name;
}

TEST(FileName, SplitsAtTheLastOneOrTwoPoints) {
    expectSplit("tune.mid", "tune", "mid", "");
    expectSplit("Tune.GD75.BIN", "Tune", "gd75", "bin");
    expectSplit("a.b.c.mid", "a.b", "c", "mid");
    expectSplit(".mid", "", "mid", "");
    expectSplit("readme", "readme", "", "");
    expectSplit("tune.", "tune", "", "");
    expectSplit("my.tune.gd75.bin", "my.tune", "gd75", "bin");
}

TEST(FileName, OnlyTheFileNamePartIsSplit) {
    const std::string path = kSep + "My.Songs" + kSep + "tune.mid";
    EXPECT_EQ(fileNameOf(path), "tune.mid");
    EXPECT_EQ(directoryOf(path), kSep + "My.Songs" + kSep);
    expectSplit(fileNameOf(path).c_str(), "tune", "mid", "");
    EXPECT_EQ(fileNameOf("readme"), "readme");
    EXPECT_EQ(directoryOf("readme"), "");
}

TEST(FileName, NormalAbsolutePathIsWhatTheStandardLibraryMakes) {
    // The root comes from the current path so folder is absolute on every platform, drive letter
    // included.
    const std::string root = std::filesystem::current_path().root_path().string();
    const std::string folder = root + "in" + kSep + "my.songs";
    // The expectation repeats the slow path with lexically_normal; the list mixes names the fast
    // path returns as they are, such as tune.mid and ..., with ones holding empty, . or .. parts.
    for (const std::string& path : std::vector<std::string>{
             "tune.mid", "a" + kSep + ".." + kSep + "b", "." + kSep + "x" + kSep, "x" + kSep + ".",
             "..", kSep + kSep + "x", "a" + kSep + kSep + "b", "...", "",
             root + "a" + kSep + "..."}) {
        std::filesystem::path absolute(path);
        if (absolute.is_relative()) {
            absolute = std::filesystem::path(folder) / absolute;
        }
        EXPECT_EQ(normalAbsolutePath(folder, path), absolute.lexically_normal().string()) << path;
    }
    // An empty folder leaves a relative path relative, only normalised.
    EXPECT_EQ(normalAbsolutePath("", "a" + kSep + "." + kSep + "b"), "a" + kSep + "b");
}

TEST(OutputName, BesideTheSourceCutsTheNameAtItsFirstPoint) {
    Settings beside;
    const std::string dir = kSep + "In" + kSep;
    EXPECT_EQ(outputName(dir + "tune.mid", 1, 0, beside, ".gd75", ""), dir + "tune.gd75");
    EXPECT_EQ(outputName(dir + "tune.mid", 1, 0, beside, ".gd75", ".bin"), dir + "tune.gd75.bin");
    EXPECT_EQ(outputName(dir + "tune.gd75.bin", 1, 0, beside, ".mid", ""), dir + "tune.mid");
    // The cut is at the first point of the name, so my.tune.gd75.bin keeps only my.
    EXPECT_EQ(outputName(dir + "my.tune.gd75.bin", 1, 0, beside, ".mid", ""), dir + "my.mid");
    // A point in the folder name is not a point of the file name.
    const std::string dotted = kSep + "My.Songs" + kSep;
    EXPECT_EQ(outputName(dotted + "tune.mid", 1, 0, beside, ".x", ""), dotted + "tune.x");
}

TEST(OutputName, SeveralBuffersAreNumbered) {
    Settings beside;
    const std::string dir = kSep + "In" + kSep;
    EXPECT_EQ(outputName(dir + "tune.mid", 3, 0, beside, ".gd75", ""), dir + "tune_0.gd75");
    EXPECT_EQ(outputName(dir + "tune.mid", 3, 2, beside, ".gd75", ".txt"), dir + "tune_2.gd75.txt");
    // The index goes in as _N before the extensions, unpadded: buffer 11 of 12 is tune_11.
    EXPECT_EQ(outputName(dir + "tune.mid", 12, 11, beside, "", ""), dir + "tune_11");
}

TEST(OutputName, DestinationFolderWithOrWithoutTrailingSeparator) {
    Settings into;
    into.select = 1;
    into.destdir = kSep + "Out";
    const std::string expected = kSep + "Out" + kSep + "tune.gd75";
    EXPECT_EQ(outputName(kSep + "In" + kSep + "tune.mid", 1, 0, into, ".gd75", ""), expected);
    into.destdir += kSep;
    EXPECT_EQ(outputName(kSep + "In" + kSep + "tune.mid", 1, 0, into, ".gd75", ""), expected);
    // An empty destdir with select 1 puts the output under the bare separator.
    into.destdir.clear();
    EXPECT_EQ(outputName(kSep + "In" + kSep + "tune.mid", 1, 0, into, ".gd75", ""),
              kSep + "tune.gd75");
}

} // namespace
} // namespace tonebridge::core
