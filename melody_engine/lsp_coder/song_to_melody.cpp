/*
 * Converts a parsed Standard MIDI song into a Melody: a title from track-name meta events, one
 * tempo from track 0, and one voice for each track that holds a note-on. songToMelody clears the
 * melody, checks the header, then calls takeTitle and takeTempo. It then picks the note tracks and
 * checks the division. For each voice it sets the program, then the percussion bit, then the
 * volume, and finally calls takeNotes. The first failing step returns its coder status at once, so
 * the melody can be left partly filled.
 */
#include "song_to_melody.h"

#include "coder_status.h"
#include "tonebridge/smf.h"

#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tonebridge::lsp {
namespace {

// Set into bit 7 of a voice's program when its first note-on is on the percussion channel.
constexpr uint8_t kPercussionFlag = 0x80;
constexpr uint8_t kProgramMask = 0x7F;
constexpr std::size_t kMaxVoices = 32;
constexpr uint32_t kDefaultTempo = 120;
// A tempo meta event is its status, type and length bytes followed by three bytes of microseconds
// per quarter note.
constexpr std::size_t kTempoEventSize = 6;
// Maps mean velocity to volume: at 120 or more it is 15, otherwise mean / 8. For example, a mean
// of 100 gives 12 and a mean of 119 gives 14.
constexpr uint32_t kLoudVelocity = 120;
constexpr uint8_t kLoudVolume = 15;
constexpr uint32_t kVelocityPerVolumeStep = 8;

/// The bytes of an event; empty for an event that only carries its delta.
std::span<const uint8_t> bytesOf(const SongEvent& event) {
    // A null data pointer yields an empty span, so every predicate below is false for such an
    // event.
    if (event.data == nullptr) {
        return {};
    }
    return {event.data, event.length};
}

uint8_t kindOf(std::span<const uint8_t> b) {
    return b.empty() ? 0 : static_cast<uint8_t>(b[0] & smf::kKindMask);
}

bool isNoteOn(const SongEvent& event) {
    const auto b = bytesOf(event);
    // A note-on with velocity 0 acts as a note-off under MIDI rules, so it is excluded here and
    // matched by isNoteOffFor instead.
    return b.size() >= 3 && kindOf(b) == smf::kNoteOn && b[2] != 0;
}

bool isNoteOffFor(const SongEvent& event, uint8_t key) {
    const auto b = bytesOf(event);
    if (kindOf(b) == smf::kNoteOff) {
        return b.size() >= 2 && b[1] == key;
    }
    // The channel is not compared, so a note-off on any channel ends a note with the same key.
    return kindOf(b) == smf::kNoteOn && b.size() >= 3 && b[2] == 0 && b[1] == key;
}

bool isProgramChange(const SongEvent& event) {
    const auto b = bytesOf(event);
    return b.size() >= 2 && kindOf(b) == smf::kProgramChange;
}

bool isMeta(const SongEvent& event, uint8_t type) {
    const auto b = bytesOf(event);
    // The meta status is compared as a whole byte, not through the kind mask.
    return b.size() >= 2 && b[0] == smf::kMeta && b[1] == type;
}

std::span<const SongEvent> eventsOf(const Song& song, std::size_t track) {
    // If the track arrays or the track itself are null, the track reads as having no events.
    if (song.tracks == nullptr || song.eventCounts == nullptr || song.tracks[track] == nullptr) {
        return {};
    }
    return {song.tracks[track], song.eventCounts[track]};
}

/// The text of a track-name event, or nothing when its declared length runs past the event.
std::optional<std::span<const uint8_t>> trackNameText(const SongEvent& event) {
    const auto b = bytesOf(event);
    constexpr std::size_t kLengthAt = 2; // after the meta status and type
    uint32_t length = 0;
    const std::size_t taken =
        b.size() > kLengthAt ? smf::readQuantity(b.data() + kLengthAt, b.size() - kLengthAt, length)
                             : 0;
    // A return of 0 from readQuantity means the length could not be read.
    if (taken == 0) {
        return std::nullopt;
    }
    const std::size_t pos = kLengthAt + taken;
    if (length > b.size() - pos) {
        return std::nullopt;
    }
    return b.subspan(pos, length);
}

/// Beats per minute of a tempo event; 0 when the event is too short or holds 0 microseconds.
uint32_t tempoOf(const SongEvent& event) {
    const auto b = bytesOf(event);
    if (b.size() < kTempoEventSize) {
        return 0;
    }
    // The 24 bits are big-endian. For example, 500000 microseconds gives 60,000,000 / 500000 = 120
    // bpm, and the integer division truncates.
    const uint32_t micros = (uint32_t{b[3]} << 16) | (uint32_t{b[4]} << 8) | b[5];
    return micros == 0 ? 0 : smf::kMicrosPerMinute / micros;
}

// Only the first track-name event of each track counts, and the longest of these becomes the
// title. A malformed name in any track fails the whole conversion. Titles shorter than kMinTitle
// are refused, and longer ones are cut to kMaxTitle.
int32_t takeTitle(const Song& song, uint16_t trackCount, Melody& melody) {
    bool found = false;
    std::span<const uint8_t> kept;
    for (std::size_t t = 0; t < trackCount; ++t) {
        for (const SongEvent& event : eventsOf(song, t)) {
            if (!isMeta(event, smf::kMetaTrackName)) {
                continue;
            }
            const auto text = trackNameText(event);
            if (!text) {
                return kCoderWrongMidi;
            }
            // The title ends at its first zero byte, if any.
            const auto* zero =
                static_cast<const uint8_t*>(std::memchr(text->data(), 0, text->size()));
            const auto cut = text->first(
                zero != nullptr ? static_cast<std::size_t>(zero - text->data()) : text->size());
            // Because the test is >=, an equal-length name in a later track replaces the earlier
            // one.
            if (!found || cut.size() >= kept.size()) {
                kept = cut;
                found = true;
            }
            break;
        }
    }
    if (!found || kept.size() < kMinTitle) {
        return kCoderWrongTitle;
    }
    const auto title = kept.first(std::min(kept.size(), kMaxTitle));
    melody.title.assign(title.begin(), title.end());
    return kCoderOk;
}

// Reads only track 0. With no tempo event the tempo stays 120. Every later tempo event must equal
// the first, and the result is clamped to kMaxTempo before narrowing to 16 bits.
int32_t takeTempo(const Song& song, uint16_t trackCount, Melody& melody) {
    uint32_t tempo = kDefaultTempo;
    bool first = true;
    for (const SongEvent& event :
         trackCount > 0 ? eventsOf(song, 0) : std::span<const SongEvent>{}) {
        if (!isMeta(event, smf::kMetaTempo)) {
            continue;
        }
        const uint32_t bpm = tempoOf(event);
        // This checks the event's own delta, not its absolute time, and it runs before the
        // zero-tempo check.
        if (first && event.delta != 0) {
            return kCoderWrongMidi;
        }
        // A tempo of 0 cannot be played and 0 microseconds cannot be divided by.
        if (bpm == 0) {
            return kCoderWrongMidi;
        }
        if (first) {
            tempo = bpm;
            first = false;
        } else if (bpm != tempo) {
            return kCoderMultipleTempo;
        }
    }
    melody.tempo = static_cast<uint16_t>(std::min(tempo, kMaxTempo));
    return kCoderOk;
}

/// Melody units of a tick count, or nothing when they do not fit 32 bits.
std::optional<uint32_t> toUnits(uint64_t ticks, uint16_t division) {
    // The product is computed in 64 bits and truncates. For example, 240 ticks at division 480
    // gives half of kUnitsPerQuarter.
    const uint64_t units = ticks * kUnitsPerQuarter / division;
    if (units > std::numeric_limits<uint32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(units);
}

// Each voice is monophonic. A note-on must start at or after the previous note's end. The gap
// becomes the note's rest, which must be 0 or greedy-representable. The note's length must match
// one of kDurations exactly.
int32_t takeNotes(std::span<const SongEvent> events, uint16_t division, MelodyVoice& voice) {
    voice.notes.reserve(events.size() / 2); // a note is a note-on and a note-off
    uint64_t time = 0;
    uint64_t previousEnd = 0;
    uint64_t voiceUnits = 0;
    for (std::size_t i = 0; i < events.size(); ++i) {
        // The absolute time advances on every event, not only on note events.
        time += events[i].delta;
        if (!isNoteOn(events[i])) {
            continue;
        }
        if (time < previousEnd) {
            return kCoderOverlap;
        }
        const auto rest = toUnits(time - previousEnd, division);
        if (!rest) {
            return kCoderWrongMidi;
        }
        if (*rest != 0 && !isGreedyRepresentable(*rest)) {
            return kCoderNotQuantized;
        }
        // Reading index 1 is in range because isNoteOn requires at least three bytes.
        const uint8_t key = events[i].data[1];
        if (key > smf::kMaxKey) {
            return kCoderWrongMidi;
        }
        // The note ends at the first later note-off for its key, on any channel.
        std::optional<uint64_t> end;
        uint64_t t = time;
        // This scans forward with its own clock, so a track of n events costs up to n² steps.
        for (std::size_t k = i + 1; k < events.size(); ++k) {
            t += events[k].delta;
            if (isNoteOffFor(events[k], key)) {
                end = t;
                break;
            }
        }
        if (!end) {
            return kCoderWrongMidi;
        }
        const auto length = toUnits(*end - time, division);
        const int duration = length ? durationIndexOf(*length) : -1;
        if (duration < 0) {
            return kCoderNotQuantized;
        }
        // A voice longer than the decoder reads back is refused here, before its rests
        // become millions of rest units for the stream writer.
        voiceUnits += uint64_t{*rest} + kDurations[static_cast<std::size_t>(duration)];
        // The limit applies to the running total of rests and durations for the whole voice, not
        // to a single note.
        if (voiceUnits > kMaxVoiceUnits) {
            return kCoderWrongMidi;
        }
        voice.notes.push_back({key, static_cast<uint8_t>(duration), *rest});
        // Any note-on before this end, including one struck while this note still sounds, is
        // reported as an overlap.
        previousEnd = *end;
    }
    return kCoderOk;
}

} // namespace

int32_t songToMelody(const Song& song, Melody& melody) {
    // Resetting first means that fields left unset by a failed or partial run hold their Melody
    // defaults.
    melody = Melody{};
    if (song.header == nullptr) {
        return kCoderWrongMidi;
    }
    const SongHeader& header = *song.header;
    if (header.format != 1) {
        return kCoderWrongFormat;
    }
    const uint16_t trackCount = header.trackCount;

    if (const int32_t status = takeTitle(song, trackCount, melody); status != kCoderOk) {
        return status;
    }
    if (const int32_t status = takeTempo(song, trackCount, melody); status != kCoderOk) {
        return status;
    }

    // A track becomes a voice only if it contains at least one note-on. Voices keep the track
    // order, and track 0 can be a voice too.
    std::vector<std::span<const SongEvent>> noteTracks;
    // The reserve is capped at one more than the limit, which is enough to detect too many voices.
    noteTracks.reserve(std::min<std::size_t>(trackCount, kMaxVoices + 1));
    for (std::size_t t = 0; t < trackCount; ++t) {
        const auto events = eventsOf(song, t);
        for (const SongEvent& event : events) {
            if (isNoteOn(event)) {
                noteTracks.push_back(events);
                break;
            }
        }
    }
    if (noteTracks.empty() || noteTracks.size() > kMaxVoices) {
        return kCoderWrongMidi;
    }
    // Time-code divisions are refused, and so is 0 ticks per quarter (no time scale at all).
    if ((header.division & smf::kTimecodeDivision) != 0 || header.division == 0) {
        return kCoderWrongMidi;
    }
    melody.voices.resize(noteTracks.size());

    for (std::size_t v = 0; v < noteTracks.size(); ++v) {
        bool seen = false;
        for (const SongEvent& event : noteTracks[v]) {
            if (!isProgramChange(event)) {
                continue;
            }
            // A second program change in the same voice is refused. A voice with no program change
            // keeps the default program from the reset Melody.
            if (seen) {
                return kCoderMultipleProgram;
            }
            seen = true;
            // WATCHOUT: bit 7 of the program byte marks percussion; a stray high bit in the
            // data byte must not set it.
            melody.voices[v].program = event.data[1] & kProgramMask;
        }
    }
    for (std::size_t v = 0; v < noteTracks.size(); ++v) {
        for (const SongEvent& event : noteTracks[v]) {
            if (isNoteOn(event)) {
                // Only the channel of the first note-on decides percussion, and this runs after
                // the program is set so the bit is not overwritten.
                if ((event.data[0] & smf::kChannelMask) == smf::kPercussionChannel) {
                    melody.voices[v].program |= kPercussionFlag;
                }
                break;
            }
        }
    }
    for (std::size_t v = 0; v < noteTracks.size(); ++v) {
        uint64_t sum = 0;
        uint64_t count = 0;
        for (const SongEvent& event : noteTracks[v]) {
            if (isNoteOn(event)) {
                sum += event.data[2];
                ++count;
            }
        }
        // count is never 0 here, since every note track was chosen for holding a note-on.
        const uint64_t mean = sum / count;
        melody.voices[v].volume = mean >= kLoudVelocity
                                      ? kLoudVolume
                                      : static_cast<uint8_t>(mean / kVelocityPerVolumeStep);
    }
    // Notes are taken last, so all voice attributes are already set if a note fails.
    for (std::size_t v = 0; v < noteTracks.size(); ++v) {
        if (const int32_t status = takeNotes(noteTracks[v], header.division, melody.voices[v]);
            status != kCoderOk) {
            return status;
        }
    }
    return kCoderOk;
}

} // namespace tonebridge::lsp
