// Each shipped coder's profile against the coder itself: a Song made at the profile's edges
// is accepted, and one step past an edge the coder enforces is refused.
#include "staged_target.h"

#include "tonebridge/smf.h"
#include "tonebridge/song_tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace staged = tonebridge::fit::test;
using tonebridge::SongBuilder;
using tonebridge::SongPtr;

namespace {

/// A Song as a profile describes one: voices of two notes each (the lowest key for the
/// shortest note, the highest for the longest), at a tempo, with a title.
struct Shape {
    int voices = 1;
    uint8_t low = 60;
    uint8_t high = 72;
    uint32_t shortest = 480; ///< ticks at division
    uint32_t longest = 480;
    uint16_t division = TB_PROFILE_DIVISION;
    uint32_t bpm = 120;
    std::string title = "Edge";
    int repeats = 1; ///< how often the voice's two notes come
};

SongPtr songOf(const Shape& s) {
    SongBuilder b(1, s.division);
    b.addTrack();
    b.trackName(s.title);
    b.tempo(tonebridge::smf::kMicrosPerMinute / s.bpm);
    b.endOfTrack();
    for (int v = 0; v < s.voices; ++v) {
        b.addTrack();
        const auto channel =
            static_cast<uint8_t>(v < tonebridge::smf::kPercussionChannel ? v : v + 1);
        for (int r = 0; r < s.repeats; ++r) {
            const auto wobble = static_cast<uint8_t>(r * 7 % 5);
            b.noteOn(0, channel, static_cast<uint8_t>(s.low + wobble), 100);
            b.noteOff(s.shortest, channel, static_cast<uint8_t>(s.low + wobble));
            b.noteOn(0, channel, static_cast<uint8_t>(s.high - wobble), 100);
            b.noteOff(s.longest, channel, static_cast<uint8_t>(s.high - wobble));
        }
        b.endOfTrack();
    }
    return SongPtr(b.release("edge"));
}

bool accepted(const char* coder, const Song& song) {
    const TbFilterTarget& t = staged::stagedTarget(coder);
    uint32_t bytes = 0;
    char* message = nullptr;
    const int32_t status = t.trial(t.context, &song, &bytes, &message);
    std::free(message);
    return status == 0;
}

/// The steps past an edge.
enum class Past { KeyBelow, KeyAbove, Shorter, Longer, Faster, Slower, MoreVoices, OverBudget };

} // namespace

TEST(CoderProfiles, MatchWhatEachCoderAccepts) {
    struct Case {
        const char* coder;
        std::vector<Past> refused; ///< the edges the coder enforces
    };
    const Case cases[] = {
        {staged::kGd75Coder, {Past::Shorter, Past::OverBudget}},
        {staged::kGd95Coder, {Past::Shorter, Past::OverBudget}},
        {staged::kRtttlCoder,
         {Past::KeyBelow, Past::KeyAbove, Past::Shorter, Past::Longer, Past::Faster, Past::Slower,
          Past::MoreVoices}},
        {staged::kImelodyCoder,
         {Past::KeyBelow, Past::KeyAbove, Past::Shorter, Past::Longer, Past::Faster, Past::Slower,
          Past::MoreVoices}},
        {staged::kMidiCoder, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.coder);
        const TbCoderProfile* p = staged::stagedCoder(c.coder).profile;
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p->size, sizeof(TbCoderProfile));
        const bool anyTiming = (p->keeps & TB_KEEPS_ANY_TIMING) != 0;
        Shape edge;
        edge.voices = std::min<int>(p->maxVoices, 4);
        const TbKeyRange keys = edge.voices == 1 ? p->soloKeys : p->voiceKeys;
        edge.low = keys.low;
        edge.high = keys.high;
        if (!anyTiming) {
            edge.shortest = p->shortestNote;
            edge.longest = p->longestNote;
        }
        edge.title.assign(std::max<std::size_t>(p->titleMin, 1), 'T');
        for (uint32_t bpm : {uint32_t{p->minTempo}, uint32_t{p->maxTempo}}) {
            edge.bpm = bpm > 0 ? bpm : edge.bpm;
            EXPECT_TRUE(accepted(c.coder, *songOf(edge))) << bpm;
        }
        edge.bpm = 120;
        for (Past past : c.refused) {
            Shape s = edge;
            switch (past) {
            case Past::KeyBelow:
                s.low = static_cast<uint8_t>(keys.low - 1);
                break;
            case Past::KeyAbove:
                s.high = static_cast<uint8_t>(keys.high + 1);
                break;
            case Past::Shorter: // half the shortest note: the same ticks at twice the division
                s.division = static_cast<uint16_t>(2 * TB_PROFILE_DIVISION);
                s.longest *= 2;
                break;
            case Past::Longer:
                s.longest = 2 * p->longestNote;
                break;
            case Past::Faster:
                s.bpm = p->maxTempo + 1u;
                break;
            case Past::Slower:
                s.bpm = p->minTempo - 1u;
                break;
            case Past::MoreVoices:
                s.voices = p->maxVoices + 1;
                break;
            case Past::OverBudget:
                s.repeats = static_cast<int>(p->budgetBytes);
                break;
            }
            EXPECT_FALSE(accepted(c.coder, *songOf(s))) << static_cast<int>(past);
        }
    }
}
