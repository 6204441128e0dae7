// The Nokia Smart Messaging and Flipper Music plug-ins as the host sees them, loaded from the
// staged plug-in folder: a melody both formats hold goes F -> G -> F to the same bytes for every
// other melody format G, and an RTTTL tune becomes a ringtone with its notes, tempo and title.
#include "text_test_support.h"

#include "tonebridge/dynamic_library.h"
#include "tonebridge/test_data.h"

#include <filesystem>

namespace tonebridge::text::test {
namespace {

namespace fs = std::filesystem;
// Folder that every plug-in is loaded from; load joins a base name with kLibrarySuffix under it.
const fs::path kPlugins = TB_STAGE_PLUGINS_DIR;

// Gives null instead of failing when the library file is absent, so each caller decides how to
// report a plug-in that was not built; a file that exists is passed on to loadLibrary as it is.
LibraryHandle load(const std::string& name) {
    const fs::path path = kPlugins / (name + kLibrarySuffix);
    return fs::exists(path) ? loadLibrary(path.string()) : nullptr;
}

// One melody format, named by the base names of its reader and writer plug-ins, with no folder or
// suffix.
struct Format {
    const char* reader;
    const char* writer;
};

// Entry points found for one Format; a member stays null when its library is absent or lacks that
// export, and profile also stays null when the writer has no profile getter.
struct Loaded {
    DecodeFn decode = nullptr;
    EncodeFn encode = nullptr;
    const TbCoderProfile* profile = nullptr;
};

// Reader and writer are loaded separately, so a format whose writer is missing still gets its
// decode, and the reverse.
Loaded loaded(const Format& format) {
    Loaded out;
    if (LibraryHandle r = load(format.reader)) {
        out.decode = findExport<TbDecodeFn>(r, TB_EXPORT_DECODE);
    }
    if (LibraryHandle w = load(format.writer)) {
        out.encode = findExport<TbCodeFn>(w, TB_EXPORT_CODE);
        if (auto get = findExport<TbGetCoderProfileFn>(w, TB_EXPORT_GET_CODER_PROFILE)) {
            out.profile = get();
        }
    }
    return out;
}

// Test data bytes copied unchanged into a string, so binary golden files compare byte for byte
// with encoder output.
std::string golden(const std::string& relative) {
    const std::vector<uint8_t> bytes = tonebridge::test::testData(relative);
    return {bytes.begin(), bytes.end()};
}

// For each phone format F, its golden file is decoded once; then for every other format G the
// melody is encoded by G, decoded by G, re-encoded by F and must equal the golden bytes exactly.
TEST(PhoneFormats, EveryOtherMelodyFormatRoundTripsToTheSameBytes) {
    const std::vector<std::pair<Format, std::string>> phones = {
        {{"ott_reader", "ott_writer"}, golden("ott/ode_to_joy.ott")},
        {{"fmf_reader", "fmf_writer"}, golden("fmf/ode_to_joy.fmf")},
    };
    // The phone formats are listed too, so each of them also round-trips through the other one;
    // the entry with the current phone's reader name is skipped.
    const Format others[] = {
        {"midi_reader", "midi_writer"},       {"rtttl_reader", "rtttl_writer"},
        {"imelody_reader", "imelody_writer"}, {"gd75_reader", "gd75_writer"},
        {"gd95_reader", "gd95_writer"},       {"ott_reader", "ott_writer"},
        {"fmf_reader", "fmf_writer"},
    };
    for (const auto& [phone, bytes] : phones) {
        const Loaded f = loaded(phone);
        ASSERT_NE(f.decode, nullptr) << phone.reader;
        ASSERT_NE(f.encode, nullptr) << phone.writer;
        ASSERT_NE(f.profile, nullptr) << phone.writer;
        // The profile's own size field must match the struct this test was built with, so host and
        // plug-in agree on its layout.
        EXPECT_EQ(f.profile->size, sizeof(TbCoderProfile));
        const Outcome song = decodeText(f.decode, bytes);
        ASSERT_EQ(song.status, kOk) << song.message;
        for (const Format& other : others) {
            if (std::string(other.reader) == phone.reader) {
                continue;
            }
            SCOPED_TRACE(std::string(phone.writer) + " through " + other.writer);
            const Loaded g = loaded(other);
            // A G that is not built is reported as a failure but does not stop the remaining
            // formats.
            if (g.decode == nullptr || g.encode == nullptr) {
                ADD_FAILURE() << other.writer << " is not built";
                continue;
            }
            const Outcome there = encodeSong(g.encode, *song.song);
            ASSERT_EQ(there.status, kOk) << there.message;
            // Read as a file named after the melody, as a format without a title names it.
            const Outcome read = decodeText(g.decode, there.text, song.song->name);
            ASSERT_EQ(read.status, kOk) << read.message;
            // Compared by what heard makes of each Song, before the byte check, so a loss inside G
            // is reported at G rather than only as a different F file.
            EXPECT_EQ(heard(*read.song), heard(*song.song));
            const Outcome back = encodeSong(f.encode, *read.song);
            ASSERT_EQ(back.status, kOk) << back.message;
            EXPECT_EQ(back.text, bytes);
        }
    }
}

TEST(PhoneFormats, AnRtttlTuneBecomesARingtoneWithItsNotesTempoAndTitle) {
    const Loaded rtttl = loaded({"rtttl_reader", "rtttl_writer"});
    const Loaded ott = loaded({"ott_reader", "ott_writer"});
    ASSERT_NE(rtttl.decode, nullptr);
    ASSERT_NE(ott.encode, nullptr);
    // 120 bpm is none of the 32 tempos: written as 125, and said so.
    const Outcome song = decodeText(rtttl.decode, golden("rtttl/frere_jacques.rtttl"));
    ASSERT_EQ(song.status, kOk) << song.message;
    const Outcome ringtone = encodeSong(ott.encode, *song.song);
    ASSERT_EQ(ringtone.status, kOk) << ringtone.message;
    EXPECT_NE(ringtone.message.find("120 bpm written as 125 bpm"), std::string::npos)
        << ringtone.message;
    // The name passed here differs from the title, so the check below shows that the title comes
    // from the ringtone bytes.
    const Outcome back = decodeText(ott.decode, ringtone.text, "file name");
    ASSERT_EQ(back.status, kOk) << back.message;
    EXPECT_EQ(heard(*back.song), heard(*song.song));
    EXPECT_STREQ(back.song->name, "Frere Jacques");
    const SongView view = viewOf(*back.song);
    // Exactly one tempo survives, and it is the changed value rather than the 120 bpm that was
    // read.
    ASSERT_EQ(view.tempos.size(), 1u);
    EXPECT_EQ(bpmOf(view.tempos[0].microsPerQuarter), 125u);
}

} // namespace
} // namespace tonebridge::text::test
