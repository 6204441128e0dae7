// The melody view's timing of a Song's notes, and the options text it edits.
#include "tonebridge/core/melody.h"

#include "tonebridge/plugin_support.h"
#include "tonebridge/song_tools.h"

#include <gtest/gtest.h>

namespace tonebridge::core {
namespace {

TEST(MelodyTest, NotesAreTimedByTheTempoChangesAndTimeCode) {
    // 480 ticks a quarter: a quarter at 120 bpm, then at 60 bpm from tick 480.
    SongBuilder tempo(1, 480);
    tempo.addTrack();
    tempo.tempo(500000);
    tempo.tempo(1000000, 480);
    tempo.addTrack();
    tempo.trackName("Lead");
    tempo.noteOn(0, 0, 60, 100);
    tempo.noteOff(480, 0, 60);
    tempo.noteOn(0, 9, 36, 100);
    tempo.noteOff(480, 9, 36);
    SongPtr song(tempo.release(nullptr));
    const Melody melody = melodyOf(*song);
    ASSERT_EQ(melody.tracks.size(), 2u);
    EXPECT_EQ(melody.tracks[1].name, "Lead");
    EXPECT_FALSE(melody.tracks[1].drums); // one of its notes is a drum, not all
    ASSERT_EQ(melody.notes.size(), 2u);
    EXPECT_DOUBLE_EQ(melody.notes[0].length, 0.5);
    EXPECT_DOUBLE_EQ(melody.notes[1].start, 0.5);
    EXPECT_DOUBLE_EQ(melody.notes[1].length, 1.0);
    EXPECT_DOUBLE_EQ(melody.seconds, 1.5);

    // 25 frames a second, 40 ticks a frame: 1000 ticks a second, whatever the tempo.
    SongBuilder frames(0, static_cast<uint16_t>((0x100 - 25) << 8 | 40));
    frames.addTrack();
    frames.tempo(1000000);
    frames.noteOn(1000, 9, 36, 100);
    frames.noteOff(500, 9, 36);
    SongPtr timed(frames.release(nullptr));
    const Melody drums = melodyOf(*timed);
    ASSERT_EQ(drums.notes.size(), 1u);
    EXPECT_TRUE(drums.tracks[0].drums);
    EXPECT_DOUBLE_EQ(drums.notes[0].start, 1.0);
    EXPECT_DOUBLE_EQ(drums.notes[0].length, 0.5);
}

TEST(MelodyTest, OptionsTextKeepsOneValuePerKey) {
    struct Case {
        const char* options;
        const char* key;
        const char* value;
        const char* result;
    };
    const Case cases[] = {
        {"", "track", "4", "track=4"},
        {"voices=2, track=1;section=hook", "track", "3", "voices=2 section=hook track=3"},
        {"track=1 tracks=2", "track", "", "tracks=2"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(withOption(c.options, c.key, c.value), c.result) << c.options;
    }
    EXPECT_EQ(optionValue("track=1 section=hook track=5", "track"), "5");
    EXPECT_EQ(optionValue("tracks=2", "track"), "");
}

} // namespace
} // namespace tonebridge::core
