/*
 * Tests the texts the command-line converter reports: the line for each converted file, the
 * version lines, the versions report and the format listing. A helper builds a ConversionResult
 * with a chosen outcome, a last message, coded sizes and output names, and each test compares
 * resultLine's text with an exact expected string. Registry tests first run on an empty
 * PluginRegistry. They then run through a fixture that loads the three shipped plug-ins from the
 * staged folder and skips if any is missing. Those tests check the order of sections and of names,
 * not where a given plug-in lands.
 */
#include "tonebridge/cli/report.h"
#include "tonebridge/core/versions_report.h"

#include "tonebridge/cli/messages.h"
#include "tonebridge/dynamic_library.h"

#include "tonebridge/core/file_name.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tonebridge::cli {
namespace {

/// A result with the given outcome, Status text, coder sizes and outputs.
core::ConversionResult result(bool converted, const std::string& status,
                              std::optional<std::vector<uint32_t>> sizes,
                              std::vector<std::string> outputs) {
    core::ConversionResult r;
    r.converted = converted;
    // Only a non-empty status becomes a message, so an empty one leaves messages empty, which is
    // the case resultLine words as "failed".
    if (!status.empty()) {
        r.messages.push_back({status, true});
    }
    // Written as {{42}}, the argument is an optional holding a one-element vector; std::nullopt
    // stands for no coded sizes at all.
    r.codedSizes = std::move(sizes);
    r.outputs = std::move(outputs);
    return r;
}

TEST(ResultLine, ConvertedShowsSizesAndOutputs) {
    EXPECT_EQ(resultLine("tune.mid", result(true, "", {{42}}, {"out/tune.gd75"})),
              "tune.mid: converted, 42 bytes -> out/tune.gd75");
    // Several sizes are joined with " + " before kWordBytes, and several outputs with ", " after
    // kArrow.
    EXPECT_EQ(resultLine("t.mid", result(true, "", {{1, 2, 3}}, {"t_0.x", "t_1.x", "t_2.x"})),
              "t.mid: converted, 1 + 2 + 3 bytes -> t_0.x, t_1.x, t_2.x");
    // With no sizes and no outputs, kWordNothingWritten stands where the sizes and arrow would be.
    EXPECT_EQ(resultLine("t.mid", result(true, "", std::nullopt, {})),
              "t.mid: converted, nothing written");
    // A status on a converted file goes in parentheses after the word "converted".
    EXPECT_EQ(resultLine("t.mid", result(true, "note from plug-in", {{5}}, {"out/tune.gd75"})),
              "t.mid: converted (note from plug-in), 5 bytes -> out/tune.gd75");
}

TEST(ResultLine, FailedShowsTheStatusTextOrFailed) {
    // A failed file shows its status text in place of any sizes.
    EXPECT_EQ(resultLine("bad.mid", result(false, "error : wrong Midi file", std::nullopt, {})),
              "bad.mid: error : wrong Midi file");
    // A plug-in that fails without a message leaves the Status empty.
    EXPECT_EQ(resultLine("bad.mid", result(false, "", std::nullopt, {})), "bad.mid: failed");
    // Outputs written before a later one failed are not listed as a success.
    EXPECT_EQ(
        resultLine("a.mid", result(false, "error : file cannot be created", {{1, 2}}, {"a_0.x"})),
        "a.mid: error : file cannot be created");
}

TEST(VersionLines, NameTheProgramAndItsVersion) {
    const std::vector<std::string> lines = versionLines();
    ASSERT_EQ(lines.size(), 2u);
    // The first line joins a name and a version with kVersionSeparator; the second joins
    // kProgramName and the version with a space.
    EXPECT_EQ(lines[0], "Chimewright - V4.10");
    EXPECT_EQ(lines[1], "tonebridge-cli 4.10");
}

TEST(VersionsReport, EmptyRegistryGivesNoLines) {
    core::PluginRegistry registry;
    // With no plug-ins there is nothing to frame, so not even a rule line is produced.
    EXPECT_TRUE(core::versionsReport(registry).empty());
}

TEST(FormatListing, EmptyRegistrySaysNone) {
    core::PluginRegistry registry;
    const std::vector<std::string> lines = formatListing(registry);
    // Each of the three headings is followed by kListNone when it has no entries.
    EXPECT_EQ(lines, (std::vector<std::string>{kHeadFormats, kListNone, kHeadConnectors, kListNone,
                                               kHeadInputs, kListNone}));
}

/// The shipped plug-ins, once they are built into the staged folder.
class ShippedPlugins : public ::testing::Test {
protected:
    void SetUp() override {
        // TB_STAGE_PLUGINS_DIR is a compile-time macro naming the folder the built plug-ins are
        // staged in.
        const std::filesystem::path dir = TB_STAGE_PLUGINS_DIR;
        for (const char* name : {"midi_writer", "midi_reader", "binary_to_text"}) {
            if (!std::filesystem::exists(dir / (std::string(name) + kLibrarySuffix))) {
                // GTEST_SKIP in SetUp skips the test body, so no test runs against a partly loaded
                // registry.
                GTEST_SKIP() << name << " is not built";
            }
        }
        registry.loadFrom(dir.string());
    }
    core::PluginRegistry registry;
};

TEST_F(ShippedPlugins, VersionsReportFramesEachKind) {
    const std::vector<std::string> lines = core::versionsReport(registry);
    // The seven lines are the rule, heading and rule that open the first section, plus the
    // four-line block of one coder.
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(lines[0], core::kReportRule);
    // Each rule is 80 characters wide.
    EXPECT_EQ(lines[0].size(), 80u);
    EXPECT_EQ(lines[1], "CODER");
    EXPECT_EQ(lines[2], core::kReportRule);

    // The MIDI writer's block, wherever it stands among the coders.
    const auto name = std::find(lines.begin(), lines.end(), "Coder Midi :");
    ASSERT_NE(name, lines.end());
    // The block's trailing blank line must come before the report's last line, so dereferencing
    // name + 3 stays inside lines.
    ASSERT_LE(name + 3, lines.end() - 1);
    EXPECT_EQ(*(name + 1), "          Version :1.00");
    EXPECT_EQ(*(name + 2), "          Date :20/06/2002");
    EXPECT_EQ(*(name + 3), "");

    // Sections come in the fixed order, whatever order the libraries loaded in.
    std::vector<std::string> sections;
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        // A section heading is recognised as a line that stands between two rules.
        if (lines[i - 1] == core::kReportRule && lines[i + 1] == core::kReportRule) {
            sections.push_back(lines[i]);
        }
    }
    ASSERT_GE(sections.size(), 3u);
    EXPECT_EQ(sections[0], "CODER");
    EXPECT_EQ(sections[1], "DECODER");
    EXPECT_EQ(sections[2], "CONNECTOR");
}

TEST_F(ShippedPlugins, FormatListingNamesIdsAndExtensions) {
    const std::vector<std::string> lines = formatListing(registry);
    // The lambda tells whether any single line holds all three substrings at once.
    auto has = [&](const std::string& a, const std::string& b, const std::string& c) {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(a) != std::string::npos && line.find(b) != std::string::npos &&
                   line.find(c) != std::string::npos;
        });
    };
    EXPECT_TRUE(has("Midi", "0x2000006", ".mid"));
    EXPECT_TRUE(has("Txt", "0x3000001", ".txt"));
    // The readable-files list puts the extension before the decoder's name and identifier.
    EXPECT_TRUE(has(".mid", "Decoder Midi", "0x1000001"));

    // Formats come sorted by name, whatever order the libraries were registered in.
    std::vector<std::string> formats;
    // The loop collects the format lines between the first heading and the connectors heading.
    // Lowering them makes is_sorted ignore case, as the listing's sort does.
    for (std::size_t i = 1; i < lines.size() && lines[i] != kHeadConnectors; ++i) {
        formats.push_back(core::toLower(lines[i]));
    }
    ASSERT_GT(formats.size(), 2u);
    EXPECT_TRUE(std::is_sorted(formats.begin(), formats.end()));
}

} // namespace
} // namespace tonebridge::cli
