// Fitting an arrangement into what its target takes, as the target's own trial answers, and
// turning the result into a Song.
#include "ringtone_fit.h"

#include "tonebridge/plugin_support.h"
#include "tonebridge/smf.h"
#include "tonebridge/song_tools.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace tonebridge::fit {
namespace {

/// A window first tries this many notes, then doubles.
constexpr std::size_t kFirstTry = 32;
/// A bar-line or phrase cut may give up at most a quarter of the notes that fit.
constexpr std::size_t kCutKeepNumerator = 3;
constexpr std::size_t kCutKeepDenominator = 4;
/// Most notes of a voice track in a Song: two events each within 65535.
constexpr std::size_t kMaxTrackNotes = 32000;

} // namespace

// Ticks in one bar: beatsPerBar beats of a note worth 4 >> beatUnitPower quarter notes, so 4/4
// (power 2) gives 4 * kDivision and 6/8 (power 3) gives 3 * kDivision.
uint64_t barTicks(uint8_t beatsPerBar, uint8_t beatUnitPower) {
    return uint64_t{beatsPerBar} * 4 * kDivision >> beatUnitPower;
}

// Rebuilds every voice for the span from the bar line at or before melody note first up to end.
// Times are shifted so that bar line becomes tick 0. Accompanying voices keep their notes from
// that bar line on, even those before the first melody note.
Arrangement window(const Arrangement& whole, std::size_t first, uint64_t end,
                   const Target& target) {
    Arrangement out = whole;
    const std::vector<Note>& melody = whole.voices[0];
    const uint64_t bar = std::max<uint64_t>(barTicks(whole.beatsPerBar, whole.beatUnitPower), 1);
    // With first past the melody, the window starts at tick 0.
    const uint64_t from = first < melody.size() ? melody[first].start / bar * bar : 0;
    for (std::size_t v = 0; v < whole.voices.size(); ++v) {
        std::vector<Note>& notes = out.voices[v];
        notes.clear();
        const std::vector<Note>& source = whole.voices[v];
        for (std::size_t i = v == 0 ? first : 0; i < source.size(); ++i) {
            Note n = source[i];
            // Stops at the first note at or after end, so each voice is taken as ordered by start.
            if (n.start >= end) {
                break;
            }
            if (n.start < from || (v == 0 && i < first)) {
                continue;
            }
            if (n.start + n.length > end) {
                // A note that runs past end is cut to what fittingLength allows in the ticks left,
                // and is dropped when that is zero.
                n.length = fittingLength(end - n.start, target);
                if (n.length == 0) {
                    continue;
                }
            }
            n.start -= from;
            // Clamped at 0 rather than wrapping below the window's start.
            n.sourceStart = n.sourceStart > from ? n.sourceStart - from : 0;
            notes.push_back(n);
        }
    }
    // Voices left without a note are no voices.
    for (std::size_t v = out.voices.size(); v-- > 1;) {
        // The loop stops at v == 1, so the melody voice stays even when empty; programs are erased
        // alongside so their indices keep matching the voices.
        if (out.voices[v].empty()) {
            out.voices.erase(out.voices.begin() + static_cast<std::ptrdiff_t>(v));
            out.programs.erase(out.programs.begin() + static_cast<std::ptrdiff_t>(v));
        }
    }
    return out;
}

// Finds how many melody notes from first, with their accompaniment, pass the fits trial, and
// returns that window. It grows by doubling, then bisects between what fits and what fails. Last,
// it may step back to a bar or phrase end. Returns nullopt when first is past the melody or even
// one note fails; keptNotes reports the count.
std::optional<Arrangement> fitBudget(const Arrangement& whole, std::size_t first,
                                     const Target& target, const Fits& fits, uint64_t lengthTicks,
                                     std::size_t& keptNotes) {
    keptNotes = 0;
    const std::vector<Note>& melody = whole.voices[0];
    if (first >= melody.size()) {
        return std::nullopt;
    }
    const uint64_t bar = std::max<uint64_t>(barTicks(whole.beatsPerBar, whole.beatUnitPower), 1);
    const uint64_t from = melody[first].start / bar * bar;
    // A ringtone length ends the window on the last bar line within it (one bar at least).
    const uint64_t limit =
        lengthTicks > 0 ? from + std::max<uint64_t>(lengthTicks / bar, 1) * bar : UINT64_MAX;
    // Counts the melody notes that start before limit; without a length limit this is every note
    // from first on.
    std::size_t remaining = 0;
    while (first + remaining < melody.size() && melody[first + remaining].start < limit) {
        ++remaining;
    }
    // The window of k melody notes ends where the next one starts, or at the last one's end.
    const auto endOf = [&](std::size_t k) {
        const std::size_t last = first + k - 1;
        const uint64_t end = last + 1 < melody.size() ? melody[last + 1].start
                                                      : melody[last].start + melody[last].length;
        return std::min(end, limit);
    };
    // Caps the count at what one Song track holds.
    std::size_t most = std::min(remaining, kMaxTrackNotes);
    if (target.budgetBytes > 0) {
        most = std::min(most, kMaxWindowNotes);
        // A long silence ends the window.
        for (std::size_t k = 1; k < most; ++k) {
            const Note& a = melody[first + k - 1];
            if (melody[first + k].start - (a.start + a.length) > kMaxWindowGap) {
                // Keeps the k notes before the gap; the notes after it are not tried.
                most = k;
                break;
            }
        }
    }
    const auto windowOf = [&](std::size_t k) { return window(whole, first, endOf(k), target); };
    const auto fitsK = [&](std::size_t k) { return fits(windowOf(k)); };
    // Without a budget the whole window is the usual answer: try it first.
    if (target.budgetBytes == 0 && fitsK(most)) {
        keptNotes = most;
        return windowOf(most);
    }
    // If a single note fails, no longer window is tried.
    if (!fitsK(1)) {
        return std::nullopt;
    }
    // Grow by doubling, then halve the interval between what fits and what does not.
    std::size_t good = 1;
    // Invariant: a window of good notes fits and one of bad notes does not; most + 1 stands for no
    // failure seen yet.
    std::size_t bad = most + 1;
    // With most = 100 this tries 32, 64, then 100. If 64 fails, bad = 64 and the bisection runs
    // between 32 and 64.
    for (std::size_t k = std::min(kFirstTry, most); good < most;) {
        if (fitsK(k)) {
            good = k;
            if (k == most) {
                break;
            }
            k = std::min(k * 2, most);
        } else {
            bad = k;
            break;
        }
    }
    // Each step halves the interval, ending with bad == good + 1.
    while (bad - good > 1) {
        const std::size_t mid = good + (bad - good) / 2;
        (fitsK(mid) ? good : bad) = mid;
    }
    // Prefer a cut on a bar line, then one at a phrase end, giving up only a few notes.
    std::size_t chosen = good;
    // Only a window cut short of the remaining notes looks for a better end.
    if (good < remaining) {
        const uint64_t beat = bar / std::max<uint8_t>(whole.beatsPerBar, 1);
        const std::size_t lowest =
            std::max<std::size_t>(1, good * kCutKeepNumerator / kCutKeepDenominator);
        std::optional<std::size_t> barCut;
        std::optional<std::size_t> phraseCut;
        // Scans down from good and stops at the first bar-line end. The highest phrase end, where
        // a beat or more of rest follows the last note, is kept as a fallback.
        for (std::size_t k = good; k >= lowest && !barCut; --k) {
            const Note& last = melody[first + k - 1];
            if ((endOf(k) - from) % bar == 0) {
                barCut = k;
            } else if (!phraseCut && endOf(k) - (last.start + last.length) >= beat) {
                phraseCut = k;
            }
        }
        for (std::optional<std::size_t> cut : {barCut, phraseCut}) {
            // Only good itself was confirmed by the search, so a smaller cut is tried again. If
            // neither cut passes, chosen stays good.
            if (cut && (*cut == good || fitsK(*cut))) {
                chosen = *cut;
                break;
            }
        }
    }
    keptNotes = chosen;
    return windowOf(chosen);
}

// Builds a format-1 Song. The first track carries the title, tempo, optional time signature and
// ringtone marker. Then each voice with notes gets its own track and channel, stepping over the
// percussion channel. Returns nullptr if memory runs out.
Song* toSong(const Arrangement& arrangement, const char* name, bool ringtone) {
    try {
        SongBuilder builder(1, static_cast<uint16_t>(kDivision));
        builder.addTrack();
        builder.trackName(arrangement.title);
        builder.tempo(arrangement.tempoMicros);
        if (arrangement.hasTimeSignature) {
            builder.timeSignature(arrangement.beatsPerBar, arrangement.beatUnitPower);
        }
        if (ringtone) {
            builder.meta(0, smf::kMetaMarker, TB_RINGTONE_MARKER);
        }
        builder.endOfTrack();
        uint8_t channel = 0;
        for (std::size_t v = 0; v < arrangement.voices.size(); ++v) {
            const std::vector<Note>& notes = arrangement.voices[v];
            if (notes.empty()) {
                continue;
            }
            if (channel == smf::kPercussionChannel) {
                ++channel;
            }
            builder.addTrack();
            // A negative program means the voice keeps the player's default sound.
            if (arrangement.programs[v] >= 0) {
                builder.programChange(channel, static_cast<uint8_t>(arrangement.programs[v]));
            }
            uint64_t now = 0;
            for (const Note& n : notes) {
                // Each note-on's delta is counted from the previous note's end. Notes at 0 (length
                // 96) and at 120 (length 48) give on 0, off 96, on 24, off 48.
                builder.noteOn(static_cast<uint32_t>(n.start - now), channel, n.key,
                               std::max<uint8_t>(n.velocity, 1));
                builder.noteOff(static_cast<uint32_t>(n.length), channel, n.key);
                now = n.start + n.length;
            }
            builder.endOfTrack();
            ++channel;
        }
        return builder.release(name);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Deep-copies a Song into fresh C allocations. Each early nullptr return leaves the partial copy
// to SongPtr, with trackCount and eventCounts covering only what was filled.
Song* copySong(const Song& song) {
    // calloc zeroes the Song, so fields not yet set stay null.
    SongPtr copy(static_cast<Song*>(std::calloc(1, sizeof(Song))));
    if (!copy) {
        return nullptr;
    }
    if (song.name != nullptr && (copy->name = copyMessage(song.name)) == nullptr) {
        return nullptr;
    }
    // A Song without a header is copied as its name alone.
    if (song.header == nullptr) {
        return copy.release();
    }
    copy->header = static_cast<SongHeader*>(std::malloc(sizeof(SongHeader)));
    if (copy->header == nullptr) {
        return nullptr;
    }
    *copy->header = *song.header;
    const uint16_t count = song.header->trackCount;
    const bool hasTracks = song.tracks != nullptr && song.eventCounts != nullptr;
    copy->header->trackCount = 0; // grows as tracks are copied, so a failure frees what exists
    // At least one element is allocated, so a Song with no tracks still gets non-null arrays.
    copy->tracks = static_cast<SongEvent**>(std::calloc(count > 0 ? count : 1, sizeof(SongEvent*)));
    copy->eventCounts =
        static_cast<uint16_t*>(std::calloc(count > 0 ? count : 1, sizeof(uint16_t)));
    if (copy->tracks == nullptr || copy->eventCounts == nullptr) {
        return nullptr;
    }
    for (uint16_t t = 0; t < count; ++t) {
        copy->header->trackCount = static_cast<uint16_t>(t + 1);
        const SongEvent* events = hasTracks ? song.tracks[t] : nullptr;
        // A track absent from the source becomes an empty track.
        const uint16_t n = events != nullptr ? song.eventCounts[t] : 0;
        copy->eventCounts[t] = hasTracks ? song.eventCounts[t] : 0;
        if (events == nullptr) {
            continue;
        }
        auto* out = static_cast<SongEvent*>(std::calloc(n > 0 ? n : 1, sizeof(SongEvent)));
        if (out == nullptr) {
            copy->eventCounts[t] = 0;
            return nullptr;
        }
        copy->tracks[t] = out;
        for (uint16_t e = 0; e < n; ++e) {
            out[e].delta = events[e].delta;
            out[e].length = events[e].length;
            // An event without data, or with length 0, is copied with null data and length 0.
            if (events[e].data != nullptr && events[e].length > 0) {
                out[e].data = static_cast<uint8_t*>(std::malloc(events[e].length));
                if (out[e].data == nullptr) {
                    // Counts only the events already filled, so the failed one is not described.
                    copy->eventCounts[t] = e;
                    return nullptr;
                }
                std::memcpy(out[e].data, events[e].data, events[e].length);
            } else {
                out[e].length = 0;
            }
        }
    }
    return copy.release();
}

} // namespace tonebridge::fit
