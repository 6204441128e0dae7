// Conversions through the shipped MIDI and hex-text plug-ins, loaded from a real plugins
// folder. Skipped while those plug-ins are not built.
#include "test_support.h"

#include "tonebridge/core/conversion.h"
#include "tonebridge/core/preview.h"

#include <gtest/gtest.h>

namespace tonebridge::core {
namespace {

using namespace testing;

// Plug-in ids picked through the settings: the MIDI writer as coder, the binary-to-text connector
// and the fit filter.
constexpr int32_t kMidiWriter = 0x2000006;
constexpr int32_t kBinaryToText = 0x3000001;
constexpr int32_t kFitFilter = 0x4000001;
const char* const kShipped[] = {"midi_reader", "midi_writer", "binary_to_text", "text_to_binary",
                                "ringtone_fit"};

/// Stand-in coders the fit filter arranges for: one whose profile says 0 voices, one whose key
/// range is upside down, and one with a sound profile that accepts nothing.
constexpr int32_t kStandInId = 0x2000300;
TbCoderProfile standInProfile(uint16_t voices, TbKeyRange keys) {
    TbCoderProfile p{};
    p.size = sizeof p;
    p.maxVoices = voices;
    p.soloKeys = keys;
    p.voiceKeys = keys;
    p.lengthKinds = TB_LENGTH_PLAIN;
    p.shortestNote = 240;
    p.longestNote = 480;
    return p;
}
// Indexed by N together with kStandInNames, so both arrays keep one order: 0 voices over 60..72, 1
// voice over 76 down to 65, 1 voice over 65..76.
const TbCoderProfile kStandInProfiles[] = {standInProfile(0, {60, 72}), standInProfile(1, {76, 65}),
                                           standInProfile(1, {65, 76})};
const char* const kStandInNames[] = {"Coder No voice", "Coder Upside down", "Coder Nothing"};

// Each N instantiates its own static functions, so the three coders get separate export tables and
// ids 0x2000300 to 0x2000302.
template <int N> struct StandIn {
    static int32_t kind() { return TB_KIND_CODER; }
    static int32_t id() { return kStandInId + N; }
    static const char* name() { return kStandInNames[N]; }
    static const char* ext() { return ".standin"; }
    static const TbCoderProfile* profile() { return &kStandInProfiles[N]; }
    static int32_t TB_CALL code(const Song*, uint8_t***, uint32_t**, uint32_t*, char** message) {
        setMessage(message, "refused");
        return 1;
    }
    static std::vector<StaticExport> exports() {
        // Casts any function pointer to the one void (*)() type the export table holds; both name
        // exports share name().
        const auto fn = [](auto f) { return reinterpret_cast<void (*)()>(f); };
        return {{TB_EXPORT_GET_KIND, fn(&kind)},
                {TB_EXPORT_GET_ID, fn(&id)},
                {TB_EXPORT_GET_NAME, fn(&name)},
                {TB_EXPORT_GET_FORMAT_NAME, fn(&name)},
                {TB_EXPORT_GET_FORMAT_EXT, fn(&ext)},
                {TB_EXPORT_CODE, fn(&code)},
                {TB_EXPORT_GET_CODER_PROFILE, fn(&profile)}};
    }
};

/// A one-track MIDI file: tempo, one note, end of track.
std::string smallMidi() {
    const unsigned char bytes[] = {'M',  'T',  'h',  'd',  0,    0,    0,    6,    0,    0,    0,
                                   1,    0,    96,   'M',  'T',  'r',  'k',  0,    0,    0,    19,
                                   0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0x90, 0x3C, 0x64,
                                   0x60, 0x80, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00};
    // The length is passed explicitly, so the zero bytes inside the table are kept instead of
    // ending the string.
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

class EndToEnd : public ::testing::Test {
protected:
    // A missing library skips the test; otherwise all five are copied into a plugins folder in the
    // test's own temporary directory and loaded from there.
    void SetUp() override {
        for (const char* name : kShipped) {
            const fs::path file =
                fs::path(TB_STAGE_PLUGINS_DIR) / (std::string(name) + kLibrarySuffix);
            if (!fs::exists(file)) {
                GTEST_SKIP() << name << " is not built yet";
            }
            fs::create_directories(m_dir.path() / kPluginsDirName);
            fs::copy_file(file, m_dir.path() / kPluginsDirName / file.filename());
        }
        m_registry.loadFrom(m_dir / kPluginsDirName);
        // The five libraries must yield exactly one decoder and the MIDI writer, or the test stops
        // here.
        ASSERT_EQ(m_registry.decoders().size(), 1u);
        ASSERT_NE(m_registry.coderById(kMidiWriter), nullptr);
        fs::create_directory(m_dir.path() / "out");
        // select 1 sends outputs into destdir, here the out folder.
        m_settings.select = 1;
        m_settings.destdir = m_dir / "out";
        m_settings.coderdllid = kMidiWriter;
    }

    // A fresh row model per call, with the file as its only row; the status cell must end up
    // empty, and the path names any failure.
    ConversionResult convertFile(const std::string& path) {
        RowsModel rows;
        const int row = addFileRow(m_registry, rows, path);
        ConversionResult outcome = convertRow(m_registry, m_settings, rows, row);
        EXPECT_EQ(rows.cellText(row, kColStatus), "") << path;
        return outcome;
    }

    TempDir m_dir;
    PluginRegistry m_registry;
    Settings m_settings;
};

TEST_F(EndToEnd, MidiToMidiToHexTextAndBack) {
    writeFile(m_dir / "tune.mid", smallMidi());
    RowsModel rows;
    EXPECT_EQ(detectFile(m_registry, m_dir / "tune.mid").type, "mid");

    ASSERT_TRUE(convertFile(m_dir / "tune.mid").converted);
    const std::string midi = readFile(m_dir / "out/tune.mid");
    ASSERT_GE(midi.size(), 14u);
    EXPECT_EQ(midi.substr(0, 4), "MThd");

    // With the connector on, the output name gains .txt and its text must be hex.
    m_settings.lauchconnector = 1;
    m_settings.connectordllid = kBinaryToText;
    ASSERT_TRUE(convertFile(m_dir / "tune.mid").converted);
    const std::string hex = readFile(m_dir / "out/tune.mid.txt");
    EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF \r\n"), std::string::npos);
    // At least two hex digits per byte of the MIDI output.
    EXPECT_GE(hex.size(), 2 * midi.size());

    // tune.mid.txt: unwrapped by the connector reading "txt", decoded, written as tune.mid.
    fs::create_directory(m_dir.path() / "back");
    fs::copy_file(m_dir / "out/tune.mid.txt", m_dir / "back/tune.mid.txt");
    EXPECT_EQ(detectFile(m_registry, m_dir / "back/tune.mid.txt").type, "mid.txt");
    // select 0 writes beside the source, so the decoded file lands in back/ as tune.mid.
    m_settings.select = 0;
    m_settings.lauchconnector = 0;
    const ConversionResult back = convertFile(m_dir / "back/tune.mid.txt");
    ASSERT_TRUE(back.converted);
    EXPECT_EQ(back.outputs, std::vector<std::string>{m_dir / "back/tune.mid"});
    // The round trip through hex text must reproduce the first MIDI output byte for byte.
    EXPECT_EQ(readFile(m_dir / "back/tune.mid"), midi);
}

TEST_F(EndToEnd, PreviewWritesTheMidiFile) {
    writeFile(m_dir / "tune.mid", smallMidi());
    const PreviewResult result =
        preparePreview(m_registry, m_dir / "tune.mid", m_dir.path().string());
    EXPECT_TRUE(result.written);
    EXPECT_TRUE(result.messages.empty());
    EXPECT_EQ(readFile(m_dir / kPreviewFile).substr(0, 4), "MThd");
}

// With the fit filter on, each test coder is refused, the row status names that coder, and no
// output file appears.
TEST_F(EndToEnd, AFilterRefusesAnImpossibleCoderByName) {
    ASSERT_TRUE(m_registry.registerExports(StandIn<0>::exports()));
    ASSERT_TRUE(m_registry.registerExports(StandIn<1>::exports()));
    ASSERT_TRUE(m_registry.registerExports(StandIn<2>::exports()));
    writeFile(m_dir / "tune.mid", smallMidi());
    m_settings.lauchfilter = 1;
    m_settings.filterdllid = kFitFilter;
    for (int n = 0; n < 3; ++n) {
        m_settings.coderdllid = kStandInId + n;
        RowsModel rows;
        const int row = addFileRow(m_registry, rows, m_dir / "tune.mid");
        EXPECT_FALSE(convertRow(m_registry, m_settings, rows, row).converted);
        const std::string status = rows.cellText(row, kColStatus);
        EXPECT_NE(status.find(kStandInNames[n]), std::string::npos) << status;
    }
    EXPECT_FALSE(fs::exists(m_dir / "out/tune.standin"));
}

} // namespace
} // namespace tonebridge::core
