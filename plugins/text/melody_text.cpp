/*
 * Converts between a Tune (a flat list of notes, each with the rest before it, its length, key and
 * velocity, plus a name, one tempo and a tail) and a Song. decodeText runs a format's parse
 * function on the input, and songOf builds a two-track Song from the Tune, which handOverSong
 * passes to the caller. encodeText goes the other way: tuneOf checks that the Song has one pitched
 * voice, one tempo and no overlaps, and rescales its ticks to kDivision. The format's write
 * function turns that Tune into text, which handOverText copies into a single malloc'd buffer.
 * Both entry points turn failures and std::bad_alloc into a kFailed status and a message built by
 * the error helpers here.
 */
#include "melody_text.h"

#include "tonebridge/plugin_support.h"
#include "tonebridge/smf.h"
#include "tonebridge/song_tools.h"
#include "tonebridge/text_tools.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>

namespace tonebridge::text {

namespace {

// Every note goes on this one channel, after a single program change.
constexpr uint8_t kProgram = 0;
constexpr uint8_t kChannel = 0;
// Pads a short title up to kMinTitleBytes for the title track.
constexpr char kTitlePad = ' ';

/// ticks at division in ticks at kDivision; false when they are no whole number there.
bool toTuneTicks(uint32_t ticks, uint16_t division, uint32_t& out) {
    // The 64-bit product cannot overflow; e.g. 1 tick at division 96 is 480 / 96 = 5 tune ticks,
    // but 1 tick at division 7 is 480 / 7, not whole, so it fails.
    const uint64_t scaled = uint64_t{ticks} * kDivision;
    // division == 0 is tested first, so the short circuit keeps the modulo from dividing by zero.
    if (division == 0 || scaled % division != 0 || scaled / division > kMaxTuneTicks) {
        return false;
    }
    out = static_cast<uint32_t>(scaled / division);
    return true;
}

// Appends the filter advice to the text before adding the error prefix.
std::string advice(const std::string& text) {
    return errorText(text + std::string(kFilterAdvice));
}

// 1-based, as the messages count notes.
std::string noteName(std::size_t index) {
    return "note " + std::to_string(index + 1);
}

} // namespace

// The Song gets the tune's name or, when that is empty, fallbackName; only the title track's copy
// is padded.
Song* songOf(const Tune& tune, const char* fallbackName) {
    std::string name = tune.name;
    if (name.empty() && fallbackName != nullptr) {
        name = fallbackName;
    }
    std::string title = name;
    if (title.size() < kMinTitleBytes) {
        title.append(kMinTitleBytes - title.size(), kTitlePad);
    }
    // First a track with the title and tempo, then the note track.
    SongBuilder builder(1, kDivision);
    builder.addTrack();
    builder.trackName(title);
    builder.tempo(microsOf(tune.bpm));
    builder.endOfTrack();
    builder.addTrack();
    builder.programChange(kChannel, kProgram);
    for (const TuneNote& note : tune.notes) {
        // Rests and lengths are delta ticks: a note {480, 240, 72, v} starts 480 ticks after the
        // previous note-off and stops 240 ticks later.
        builder.noteOn(note.rest, kChannel, note.key, note.velocity);
        builder.noteOff(note.length, kChannel, note.key);
    }
    // The tail is the delta between the last note-off and the end of the track.
    builder.endOfTrack(tune.tail);
    return builder.release(name.c_str());
}

// Fails with a message in error for no notes, a time-code division, more than one voice, a
// percussion voice, several tempos, a tempo outside rules, overlaps, keys outside rules, or ticks
// that do not rescale whole.
bool tuneOf(const Song& song, const VoiceRules& rules, Tune& tune, std::string& error) {
    const std::string format = rules.format;
    if (song.header == nullptr) {
        error = errorText("no notes to write");
        return false;
    }
    if (song.header->division & smf::kTimecodeDivision) {
        error = errorText("time-code division; " + format + " counts in beats");
        return false;
    }
    const SongView view = viewOf(song);
    // A voice is a track and channel with notes.
    std::set<std::pair<std::size_t, uint8_t>> voices;
    for (std::size_t t = 0; t < view.tracks.size(); ++t) {
        for (const ViewNote& note : view.tracks[t].notes) {
            voices.insert({t, note.channel});
        }
    }
    if (voices.empty()) {
        error = errorText("no notes to write");
        return false;
    }
    // Two channels on one track, or one channel on two tracks, count as two voices.
    if (voices.size() > 1) {
        error = advice(std::to_string(voices.size()) + " voices; " + format + " holds one");
        return false;
    }
    // Exactly one voice remains here, so begin() is that voice.
    const auto [trackIndex, channel] = *voices.begin();
    if (channel == smf::kPercussionChannel) {
        error = advice("a percussion voice; " + format + " holds pitched notes only");
        return false;
    }
    const ViewTrack& track = view.tracks[trackIndex];
    const uint16_t division = view.division;

    // Resets the tune so nothing from an earlier call is carried over.
    tune = Tune{};
    // The first track with a name gives the title, whatever its notes; the Song's own name is the
    // fallback.
    for (const ViewTrack& t : view.tracks) {
        if (!t.name.empty()) {
            tune.name = t.name;
            break;
        }
    }
    if (tune.name.empty()) {
        tune.name = view.name;
    }

    // The set holds bpm values after rounding, so tempo events that round to the same bpm count as
    // one.
    std::set<uint32_t> bpms;
    for (const ViewTempo& tempo : view.tempos) {
        bpms.insert(bpmOf(tempo.microsPerQuarter));
    }
    if (bpms.size() > 1) {
        error = advice(std::to_string(bpms.size()) + " tempos; " + format + " holds one");
        return false;
    }
    // With no tempo event, the tune takes the default tempo's bpm.
    tune.bpm = bpms.empty() ? bpmOf(smf::kDefaultTempoMicros) : *bpms.begin();
    if (tune.bpm < rules.minBpm || tune.bpm > rules.maxBpm) {
        error = errorText("tempo " + std::to_string(tune.bpm) + " bpm; " + format + " holds " +
                          std::to_string(rules.minBpm) + " to " + std::to_string(rules.maxBpm));
        return false;
    }

    uint64_t previousEnd = 0; // source ticks
    tune.notes.reserve(track.notes.size());
    for (std::size_t i = 0; i < track.notes.size(); ++i) {
        const ViewNote& note = track.notes[i];
        const std::string which = "note " + std::to_string(i + 1);
        // A note starting before the previous note's end overlaps it.
        if (note.start < previousEnd) {
            error = advice("notes " + std::to_string(i) + " and " + std::to_string(i + 1) +
                           " overlap; " + format + " plays one note at a time");
            return false;
        }
        if (note.key < rules.lowKey || note.key > rules.highKey) {
            error = advice(which + " is MIDI " + std::to_string(note.key) + "; " + format +
                           " holds MIDI " + std::to_string(rules.lowKey) + " to " +
                           std::to_string(rules.highKey));
            return false;
        }
        TuneNote out;
        out.key = note.key;
        out.velocity = note.velocity;
        // The gap since the previous end becomes this note's rest; a gap that does not rescale to
        // whole tune ticks is refused.
        if (!toTuneTicks(static_cast<uint32_t>(note.start - previousEnd), division, out.rest)) {
            error =
                advice("the rest before " + which + " lasts " +
                       std::to_string(note.start - previousEnd) + " ticks (" +
                       std::to_string(division) + " a quarter); " + format + " cannot write it");
            return false;
        }
        if (!toTuneTicks(note.length, division, out.length)) {
            error =
                advice(which + " lasts " + std::to_string(note.length) + " ticks (" +
                       std::to_string(division) + " a quarter); " + format + " cannot write it");
            return false;
        }
        // The running end, kept in source ticks, is rescaled to check that the tune's total stays
        // within kMaxTuneTicks.
        previousEnd = uint64_t{note.start} + note.length;
        // max with 1 keeps a zero division from dividing here.
        if (previousEnd * kDivision / std::max<uint16_t>(division, 1) > kMaxTuneTicks) {
            error = errorText(std::string(kTooLongText) + " at " + which + "; " + format +
                              " cannot write it");
            return false;
        }
        tune.notes.push_back(out);
    }
    // Time after the last note becomes the tail only when it rescales whole; otherwise the tail
    // stays 0 and no error is raised.
    uint32_t tail = 0;
    if (track.endTick > previousEnd &&
        toTuneTicks(static_cast<uint32_t>(track.endTick - previousEnd), division, tail)) {
        tune.tail = tail;
    }
    return true;
}

// Greedy split, largest value first: with 1920, 960, 480, 240, 120, 60, a rest of 1500 becomes 960
// + 480 + 60; a rest of 1510 leaves 10 over and returns false, though parts still holds the pieces
// taken.
bool splitRest(uint32_t ticks, const std::vector<uint32_t>& valuesDescending,
               std::vector<uint32_t>& parts) {
    parts.clear();
    for (uint32_t value : valuesDescending) {
        // Skipping a zero value keeps the loop from spinning forever.
        while (value != 0 && ticks >= value) {
            parts.push_back(value);
            ticks -= value;
        }
    }
    return ticks == 0;
}

std::string ticksText(uint32_t ticks) {
    return std::to_string(ticks) + " ticks (" + std::to_string(kDivision) + " a quarter)";
}

std::string restError(std::size_t index, uint32_t rest, std::string_view format,
                      std::string_view pieces) {
    return advice("the rest before " + noteName(index) + " lasts " + ticksText(rest) + "; " +
                  std::string(format) + " cannot split it into " + std::string(pieces));
}

std::string lengthError(std::size_t index, uint32_t length, std::string_view rule) {
    return advice(noteName(index) + " lasts " + ticksText(length) + "; " + std::string(rule));
}

std::string keyError(std::size_t index, uint8_t key, std::string_view rule) {
    return advice(noteName(index) + " is MIDI " + std::to_string(key) + "; " + std::string(rule));
}

// Quotes at most kMaxQuotedBytes of the token for a message.
std::string quoted(std::string_view token) {
    std::string out = "\"";
    const std::size_t shown = std::min(token.size(), kMaxQuotedBytes);
    for (std::size_t i = 0; i < shown; ++i) {
        const auto c = static_cast<unsigned char>(token[i]);
        // Quote, backslash and any byte outside printable ASCII are written as \xHH, so byte 0
        // shows as \x00; bytes from 0x80 up are escaped too.
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    // The dots mark a token cut short.
    if (shown < token.size()) {
        out += "...";
    }
    out += '"';
    return out;
}

std::string errorText(std::string_view text) {
    return "error : " + std::string(text);
}

// Adding half the divisor rounds to the nearest bpm, not down; 0 is guarded to avoid a division by
// zero.
uint32_t bpmOf(uint32_t microsPerQuarter) {
    if (microsPerQuarter == 0) {
        return 0;
    }
    return (smf::kMicrosPerMinute + microsPerQuarter / 2) / microsPerQuarter;
}

uint32_t microsOf(uint32_t bpm) {
    // bpm 0 maps to the default tempo; others truncate.
    return bpm == 0 ? smf::kDefaultTempoMicros : smf::kMicrosPerMinute / bpm;
}

// Drops control bytes, DEL and the format's forbidden characters, turning the white-space ones
// among them into spaces, then trims the result to at most kMaxNameBytes.
std::string cleanName(std::string_view name, std::string_view forbidden) {
    std::string out;
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || forbidden.find(c) != std::string_view::npos) {
            if (isSpace(c)) {
                out += ' ';
            }
            continue;
        }
        out += c;
    }
    // A byte-order mark at the start of a written text would be taken for the file's own and
    // dropped by a reader, so the name would not read back.
    constexpr std::string_view kMark = "\xEF\xBB\xBF";
    // Repeats because spaces and another mark may follow the one just removed.
    for (std::size_t at = out.find_first_not_of(' ');
         at != std::string::npos && out.compare(at, kMark.size(), kMark) == 0;
         at = out.find_first_not_of(' ')) {
        out.erase(at, kMark.size());
    }
    const std::size_t first = out.find_first_not_of(' ');
    if (first == std::string::npos) {
        // A name of only spaces, or of nothing kept, comes back empty.
        return {};
    }
    out = out.substr(first, out.find_last_not_of(' ') - first + 1);
    if (out.size() > kMaxNameBytes) {
        std::size_t cut = kMaxNameBytes;
        // out[cut] is the first byte dropped; while it is a UTF-8 continuation byte (10xxxxxx),
        // the cut moves back, so a character is never split.
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        out.resize(cut);
        // The cut may leave spaces at the end, which are trimmed again.
        while (!out.empty() && out.back() == ' ') {
            out.pop_back();
        }
    }
    return out;
}

void setMessageText(char** message, const std::string& text) {
    setMessage(message, text.c_str());
}

} // namespace tonebridge::text

namespace tonebridge::text {

// On success the caller owns *song; when songOf fails, *song is nulled and the out-of-memory
// message is set.
int32_t handOverSong(const Tune& tune, const char* name, Song** song, char** message) {
    Song* made = songOf(tune, name);
    if (made == nullptr) {
        if (song != nullptr) {
            *song = nullptr;
        }
        setMessage(message, kNoMemoryMessage);
        return kFailed;
    }
    // With nowhere to put the song, it is freed here and the call fails without a message.
    if (song == nullptr) {
        freeSong(made);
        return kFailed;
    }
    *song = made;
    return kOk;
}

// Hands the text over as one buffer, with its size and a count of 1; on success the caller owns
// the arrays.
int32_t handOverText(const std::string& text, uint8_t*** buffers, uint32_t** sizes, uint32_t* count,
                     char** message) {
    if (buffers == nullptr || sizes == nullptr || count == nullptr) {
        return kFailed;
    }
    BufferSet set;
    set.buffers = static_cast<uint8_t**>(std::calloc(1, sizeof(uint8_t*)));
    set.sizes = static_cast<uint32_t*>(std::calloc(1, sizeof(uint32_t)));
    if (set.buffers != nullptr && set.sizes != nullptr) {
        set.count = 1;
        // An empty text still gets a 1-byte buffer, so buffers[0] is non-null.
        set.buffers[0] = static_cast<uint8_t*>(std::malloc(text.size() > 0 ? text.size() : 1));
    }
    // count stays 0 when either array failed, so this covers every allocation.
    if (set.count != 1 || set.buffers[0] == nullptr) {
        setMessage(message, kNoMemoryMessage);
        return kFailed;
    }
    std::memcpy(set.buffers[0], text.data(), text.size());
    set.sizes[0] = static_cast<uint32_t>(text.size());
    *buffers = std::exchange(set.buffers, nullptr);
    *sizes = std::exchange(set.sizes, nullptr);
    *count = std::exchange(set.count, 0);
    return kOk;
}

// Returns the offset of the first control byte that is not white space, or of a DEL; bytes from
// 0x80 up pass, so UTF-8 text is accepted.
std::size_t firstBinaryByte(std::string_view input) {
    for (std::size_t i = 0; i < input.size(); ++i) {
        const auto c = static_cast<unsigned char>(input[i]);
        if ((c < 0x20 && !isSpace(static_cast<char>(c))) || c == 0x7F) {
            return i;
        }
    }
    return std::string_view::npos;
}

std::string_view withoutByteOrderMark(std::string_view input) {
    constexpr std::string_view kMark = "\xEF\xBB\xBF";
    // Strips one UTF-8 byte-order mark from the start, if present.
    return input.substr(0, kMark.size()) == kMark ? input.substr(kMark.size()) : input;
}

int32_t decodeText(ParseFn parse, const uint8_t* data, uint32_t size, const char* name, Song** song,
                   char** message) {
    // Nulled first, so every failure path leaves *song null.
    if (song != nullptr) {
        *song = nullptr;
    }
    try {
        // A null data pointer reads as empty input whatever size says, and parse gives the
        // refusal.
        const std::string_view input(reinterpret_cast<const char*>(data),
                                     data != nullptr ? size : 0);
        Tune tune;
        std::string error;
        if (!parse(input, tune, error)) {
            setMessageText(message, error);
            return kFailed;
        }
        return handOverSong(tune, name, song, message);
    } catch (const std::bad_alloc&) {
        setMessage(message, kNoMemoryMessage);
        return kFailed;
    }
}

int32_t encodeText(const VoiceRules& rules, WriteFn write, const Song* song, uint8_t*** buffers,
                   uint32_t** sizes, uint32_t* count, char** message) {
    try {
        if (song == nullptr) {
            setMessageText(message, errorText("no notes to write"));
            return kFailed;
        }
        Tune tune;
        std::string error;
        std::string out;
        // The short circuit skips write when tuneOf fails; both report through the same error
        // string.
        if (!tuneOf(*song, rules, tune, error) || !write(tune, out, error)) {
            setMessageText(message, error);
            return kFailed;
        }
        return handOverText(out, buffers, sizes, count, message);
    } catch (const std::bad_alloc&) {
        setMessage(message, kNoMemoryMessage);
        return kFailed;
    }
}

} // namespace tonebridge::text
