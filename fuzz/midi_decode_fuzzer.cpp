// Feeds arbitrary bytes to the Standard MIDI File reader. Every input must end in one of the
// reader's statuses with its message; a Song it accepts must be a complete tree, must write
// back as a file, that file must read back to the same events at the same times (bare deltas
// joined to the event after them or to the End-of-Track that closes the track) and write
// again to the same bytes.
#include "fuzz_support.h"
#include "midi_file.h"
#include "tonebridge/plugin_support.h"
#include "tonebridge/smf.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

bool isEndOfTrack(const SongEvent& event) {
    return event.data != nullptr && event.length >= 2 && event.data[0] == tonebridge::smf::kMeta &&
           event.data[1] == tonebridge::smf::kMetaEndOfTrack;
}

bool isBare(const SongEvent& event) {
    return event.data == nullptr || event.length == 0;
}

/// The empty text event the writer carries a delta sum beyond 32 bits with.
bool isCarry(const SongEvent& event) {
    return event.delta == UINT32_MAX && event.length == 3 &&
           event.data[0] == tonebridge::smf::kMeta && event.data[1] == tonebridge::smf::kMetaText &&
           event.data[2] == 0;
}

bool sameBytes(const SongEvent& a, const SongEvent& b) {
    return a.length == b.length && std::memcmp(a.data, b.data, a.length) == 0;
}

struct Timed {
    uint64_t at; ///< ticks from the start of the track
    const SongEvent* event;
};

/// The events of a track that carry data, each at its time; total receives the track's ticks.
std::vector<Timed> timedEvents(const Song& song, uint16_t t, uint64_t& total) {
    std::vector<Timed> timed;
    total = 0;
    const uint32_t n = song.tracks[t] != nullptr ? song.eventCounts[t] : 0;
    for (uint32_t e = 0; e < n; ++e) {
        const SongEvent& event = song.tracks[t][e];
        total += event.delta;
        if (!isBare(event)) {
            timed.push_back({total, &event});
        }
    }
    return timed;
}

/// True when track t of again is track t of song as written: no bare delta left, every event
/// with data at its time, the same length in ticks. The writer may add carry events, an
/// End-of-Track closing trailing bare deltas, or move the last End-of-Track to the track's end.
bool sameTrack(const Song& song, const Song& again, uint16_t t) {
    const uint32_t m = again.tracks[t] != nullptr ? again.eventCounts[t] : 0;
    for (uint32_t e = 0; e < m; ++e) {
        if (isBare(again.tracks[t][e])) {
            return false;
        }
    }
    uint64_t wantedTicks = 0;
    uint64_t gotTicks = 0;
    const std::vector<Timed> wanted = timedEvents(song, t, wantedTicks);
    const std::vector<Timed> got = timedEvents(again, t, gotTicks);
    if (wantedTicks != gotTicks) {
        return false;
    }
    std::size_t next = 0;
    for (std::size_t g = 0; g < got.size(); ++g) {
        const SongEvent& event = *got[g].event;
        const bool closes = g + 1 == got.size() && isEndOfTrack(event) && got[g].at == gotTicks;
        if (next < wanted.size() && sameBytes(*wanted[next].event, event) &&
            (wanted[next].at == got[g].at || (closes && next + 1 == wanted.size()))) {
            ++next;
        } else if (!isCarry(event) && !(closes && next == wanted.size())) {
            return false;
        }
    }
    return next == wanted.size();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace midi = tonebridge::midi;
    if (size > UINT32_MAX) {
        return 0;
    }
    Song* song = nullptr;
    char* message = nullptr;
    const int32_t status = midi::decode(data, static_cast<uint32_t>(size), "fuzz", &song, &message);
    tonebridge::SongPtr owned(song);
    switch (status) {
    case midi::kReadOk:
        FUZZ_CHECK(message == nullptr);
        break;
    case midi::kReadNoMemory:
        FUZZ_CHECK(tonebridge::fuzz::messageIs(message, midi::kReadNoMemoryMessage));
        break;
    case midi::kReadWrongFile:
        FUZZ_CHECK(tonebridge::fuzz::messageIs(message, midi::kReadWrongFileMessage));
        break;
    case midi::kReadRiff:
        FUZZ_CHECK(tonebridge::fuzz::messageIs(message, midi::kReadRiffMessage));
        break;
    default:
        FUZZ_CHECK(!"status outside the reader's table");
    }
    std::free(message);
    if (status != midi::kReadOk) {
        FUZZ_CHECK(song == nullptr);
        return 0;
    }
    tonebridge::fuzz::checkSongShape(song);
    FUZZ_CHECK(song->name != nullptr && std::strcmp(song->name, "fuzz") == 0);

    tonebridge::BufferSet written;
    char* writeMessage = nullptr;
    const int32_t writeStatus =
        midi::encode(song, &written.buffers, &written.sizes, &written.count, &writeMessage);
    std::free(writeMessage);
    FUZZ_CHECK(writeStatus == midi::kWriteOk);
    FUZZ_CHECK(written.count == 1);

    Song* again = nullptr;
    char* againMessage = nullptr;
    const int32_t againStatus =
        midi::decode(written.buffers[0], written.sizes[0], "fuzz", &again, &againMessage);
    tonebridge::SongPtr ownedAgain(again);
    std::free(againMessage);
    FUZZ_CHECK(againStatus == midi::kReadOk);
    FUZZ_CHECK(again->header->format == song->header->format &&
               again->header->trackCount == song->header->trackCount &&
               again->header->division == song->header->division);
    for (uint16_t t = 0; t < song->header->trackCount; ++t) {
        FUZZ_CHECK(sameTrack(*song, *again, t));
    }
    // What was read back writes to the very same file.
    tonebridge::BufferSet rewritten;
    char* rewriteMessage = nullptr;
    FUZZ_CHECK(midi::encode(again, &rewritten.buffers, &rewritten.sizes, &rewritten.count,
                            &rewriteMessage) == midi::kWriteOk);
    std::free(rewriteMessage);
    FUZZ_CHECK(rewritten.count == 1 && rewritten.sizes[0] == written.sizes[0] &&
               std::memcmp(rewritten.buffers[0], written.buffers[0], written.sizes[0]) == 0);
    return 0;
}
