// A preview started while a batch run converts: the desktop program runs the preview on its
// own thread while the worker converts, so the same plug-ins are entered from two threads at
// once and the worker's `converting` flag is read across threads. Both must come out as they
// do alone. And a batch run on two threads, as the command line runs one, must write, refuse
// and report exactly what a run on one thread does. Run under the tsan preset to check for
// races.
#include "tonebridge/core/conversion.h"
#include "tonebridge/core/plugin_registry.h"
#include "tonebridge/core/preview.h"
#include "tonebridge/core/settings.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace tonebridge::core;

constexpr int32_t kGd95Writer = 0x2000003;
constexpr int kRows = 24;

std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// An empty folder of the test's own under the temporary folder, with the given sub-folders.
fs::path freshRoot(const std::string& name, std::initializer_list<const char*> folders) {
    const fs::path root = fs::temp_directory_path() / (name + "_" + std::to_string(getpid()));
    fs::remove_all(root);
    for (const char* folder : folders) {
        fs::create_directories(root / folder);
    }
    return root;
}

/// kRows copies of source in folder, named copy0.mid, copy1.mid, ...
std::vector<std::string> copiesOf(const fs::path& source, const fs::path& folder) {
    std::vector<std::string> files;
    for (int i = 0; i < kRows; ++i) {
        const fs::path file = folder / ("copy" + std::to_string(i) + ".mid");
        fs::copy_file(source, file);
        files.push_back(file.string());
    }
    return files;
}

TEST(PreviewDuringBatch, BothGiveWhatTheyGiveAlone) {
    PluginRegistry registry;
    registry.loadFrom(TB_STAGE_PLUGINS_DIR);
    if (registry.coderById(kGd95Writer) == nullptr ||
        registry.coderById(kMidiWriterId) == nullptr) {
        GTEST_SKIP() << "needs the staged GD and MIDI plug-ins";
    }
    const fs::path root = freshRoot("tb_preview_batch", {"in", "out", "alone", "during"});
    const fs::path examples = TB_EXAMPLES_DIR;
    fs::copy_file(examples / "tune.mid", root / "in" / "tune.mid");

    Settings settings;
    settings.coderdllid = kGd95Writer;
    settings.select = 1;
    settings.destdir = (root / "out").string();

    // Alone: one row converted, one preview written.
    ASSERT_EQ(runBatch(registry, settings, {(root / "in" / "tune.mid").string()}), 1);
    const std::string coded = readBytes(root / "out" / "tune.gd85_95");
    const PreviewResult alone =
        preparePreview(registry, (root / "in" / "tune.mid").string(), (root / "alone").string());
    ASSERT_TRUE(alone.written);
    const std::string previewAlone = readBytes(alone.file);

    // Together: many rows of the same file, each written to its own name, while previews run.
    const std::vector<std::string> files = copiesOf(root / "in" / "tune.mid", root / "in");
    std::atomic<bool> converting{true};
    std::atomic<bool> started{false};
    int converted = -1;
    std::thread worker([&] {
        started = true;
        converted = runBatch(registry, settings, files);
        converting = false;
    });
    int previews = 0;
    while (!started || converting || previews == 0) {
        const PreviewResult during = preparePreview(registry, (root / "in" / "tune.mid").string(),
                                                    (root / "during").string());
        ASSERT_TRUE(during.written);
        EXPECT_EQ(readBytes(during.file), previewAlone);
        ++previews;
    }
    worker.join();

    EXPECT_FALSE(converting);
    EXPECT_EQ(converted, kRows);
    for (int i = 0; i < kRows; ++i) {
        EXPECT_EQ(readBytes(root / "out" / ("copy" + std::to_string(i) + ".gd85_95")), coded) << i;
    }
    fs::remove_all(root);
}

/// What a run reported of one file: its index, whether it converted, its status and the names
/// of the files it wrote.
using Report = std::tuple<std::size_t, bool, std::string, std::vector<std::string>>;

TEST(BatchThreads, TwoThreadsWriteRefuseAndReportAsOne) {
    PluginRegistry registry;
    registry.loadFrom(TB_STAGE_PLUGINS_DIR);
    if (registry.coderById(kGd95Writer) == nullptr) {
        GTEST_SKIP() << "needs the staged GD and MIDI plug-ins";
    }
    const fs::path root = freshRoot("tb_batch_threads", {"in", "other"});
    const fs::path tune = fs::path(TB_EXAMPLES_DIR) / "tune.mid";
    std::vector<std::string> files = copiesOf(tune, root / "in");
    // Among them: a file whose output an earlier file wrote, one that is no MIDI file and one
    // that is missing. The run is stopped after the file at kStopAfter.
    fs::copy_file(tune, root / "other" / "copy1.mid");
    files[3] = (root / "other" / "copy1.mid").string();
    std::ofstream(root / "in" / "bad.mid") << "not a melody";
    files[5] = (root / "in" / "bad.mid").string();
    files[6] = (root / "in" / "missing.mid").string();
    constexpr std::size_t kStopAfter = 19;

    const auto runOn = [&](unsigned threads, const std::string& dest) {
        fs::create_directories(root / dest);
        Settings settings;
        settings.coderdllid = kGd95Writer;
        settings.select = 1;
        settings.destdir = (root / dest).string();
        std::vector<Report> reports;
        std::atomic<bool> stop{false};
        BatchCallbacks callbacks;
        callbacks.threads = threads;
        callbacks.stop = &stop;
        callbacks.finished = [&](std::size_t index, const ConversionResult& result) {
            std::vector<std::string> written;
            for (const std::string& output : result.outputs) {
                written.push_back(fs::path(output).filename().string());
            }
            reports.emplace_back(index, result.converted, result.status(), written);
            stop = index == kStopAfter;
        };
        const int converted = runBatch(registry, settings, files, callbacks);
        return std::make_pair(converted, reports);
    };
    const auto [convertedAlone, alone] = runOn(1, "one");
    const auto [convertedShared, shared] = runOn(2, "two");

    ASSERT_EQ(alone.size(), kStopAfter + 1);
    EXPECT_EQ(convertedAlone, static_cast<int>(kStopAfter + 1 - 3));
    EXPECT_NE(std::get<2>(alone[3]).find(kErrWrittenEarlier), std::string::npos);
    EXPECT_EQ(convertedShared, convertedAlone);
    EXPECT_EQ(shared, alone);
    for (const auto& entry : fs::directory_iterator(root / "one")) {
        EXPECT_EQ(readBytes(root / "two" / entry.path().filename()), readBytes(entry.path()));
    }
    fs::remove_all(root);
}

} // namespace
