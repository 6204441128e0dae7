// Every MIDI file the program writes is standard: the rewrites of the public test suite under
// tests/data/midi are read by an independent reader (Debian's python3-mido), wherever that
// reader takes the input itself.
#include "cli_test_support.h"

#include <gtest/gtest.h>

namespace tonebridge::test {
namespace {

#if !defined(_WIN32)
const fs::path kCorpus = fs::path(TB_TEST_DATA_DIR) / "midi" / "jazz-soft";

/// Reads each input of argv[1] and, where that works, its rewrite in argv[2]; prints the name
/// of every rewrite it cannot read.
constexpr const char* kReadEveryRewrite = R"(
import os, sys, mido
for name in sorted(os.listdir(sys.argv[1])):
    if not name.endswith('.mid'):
        continue
    try:
        mido.MidiFile(os.path.join(sys.argv[1], name))
    except Exception:
        continue
    try:
        mido.MidiFile(os.path.join(sys.argv[2], name.split('.')[0] + '.mid'))
    except Exception as error:
        print(name, error)
)";

class MidiStandard : public CliFixture {};

TEST_F(MidiStandard, EveryRewriteOfTheSuiteReadsElsewhere) {
    std::vector<std::string> args = {"--format", "Midi", "--dest", m_scratch.string()};
    for (const fs::directory_entry& entry : fs::directory_iterator(kCorpus)) {
        if (entry.path().extension() == ".mid") {
            args.push_back(entry.path().string());
        }
    }
    const ProcessResult converted = cli(args);
    ASSERT_TRUE(contains(converted.out, "converted")) << converted.err;
    const ProcessResult read = runProcess(
        "/usr/bin/python3", {"-c", kReadEveryRewrite, kCorpus.string(), m_scratch.string()}, m_work,
        {}, m_root);
    ASSERT_EQ(read.exitCode, 0) << "python3-mido is needed (scripts/deps.sh): " << read.err;
    EXPECT_EQ(read.out, "") << "rewrites another reader refuses";
}
#endif

} // namespace
} // namespace tonebridge::test
