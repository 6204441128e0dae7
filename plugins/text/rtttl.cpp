/*
 * Reads and writes RTTTL ringtone text (name:settings:notes) as the shared text Tune. Reading runs
 * through parseNoting: it drops a byte-order mark, refuses binary bytes and splits the three parts
 * at the first two colons. parseSettings then fills the d, o and b defaults, and parseNotes turns
 * each comma-separated item, via parseItem, into ticks at 480 a quarter, folding pauses into the
 * next note's rest and trailing pauses into the tail. Writing turns each rest into pauses from the
 * lengths table, checks every note, then picks the d and o defaults that shorten the text. decode
 * and encode wrap both for the plug-in interface.
 */
#include "rtttl.h"

#include "tonebridge/coder_profile.h"
#include "tonebridge/text_tools.h"

#include "tonebridge/plugin_support.h"

#include <algorithm>
#include <array>
#include <map>
#include <new>
#include <optional>

namespace tonebridge::rtttl {

namespace {

using text::errorText;
using text::quoted;

constexpr char kSeparator = ':';
constexpr char kListSeparator = ',';
constexpr char kAssign = '=';
constexpr char kSharp = '#';
constexpr char kDot = '.';
constexpr char kPause = 'p';
constexpr char kLineEnd = '\n';
/// Durations a note may have: whole to thirty-second.
constexpr std::array<uint32_t, 6> kDurations = {1, 2, 4, 8, 16, 32};
/// Longest number a setting or note takes; more digits are refused, not overflowed.
constexpr std::size_t kMaxDigits = 4;
/// The semitone of each letter a to h (h is b).
constexpr std::array<int, 8> kSemitones = {9, 11, 0, 2, 4, 5, 7, 11}; // a b c d e f g h
// Indexed by key % 12, so the writer spells every black key as a sharp and never as a flat.
constexpr std::array<const char*, 12> kNoteNames = {"c",  "c#", "d",  "d#", "e",  "f",
                                                    "f#", "g",  "g#", "a",  "a#", "b"};
// The one-letter style values that pass without a note: normal, staccato, continuous.
constexpr const char* kStyles = "nsc";
// What the reader takes beyond what the writer writes, as tunes for buzzers are written: a 64th,
// octaves 3 and 8, up to three dots, '_' for '#' and a flat as the sharp below.
constexpr std::array<uint32_t, 7> kReadDurations = {1, 2, 4, 8, 16, 32, 64};
// Octaves 3 to 8 give keys 12 * 4 = 48 for c3 up to 12 * 9 + 11 = 119 for b8, the range parseItem
// checks after adding sharps and flats.
constexpr uint32_t kReadLowOctave = 3;
constexpr uint32_t kReadHighOctave = 8;
constexpr uint32_t kReadLowKey = 48;
constexpr uint32_t kReadHighKey = 119;
constexpr uint32_t kMaxDots = 3;
constexpr char kSharpAlt = '_';
constexpr char kFlat = 'b';

// Rule texts appended to a message after the quoted input, each starting with a space.
constexpr const char* kDurationRule = " (durations 1, 2, 4, 8, 16, 32 or 64)";
constexpr const char* kOctaveRule = " (octaves 3 to 8)";
constexpr const char* kTempoRule = " (tempo 25 to 900)";
constexpr const char* kLengthRule = "RTTTL holds whole to thirty-second notes, plain or dotted";

// Checks the reading table, so a 64th is taken both in the d setting and in a note.
bool isDuration(uint32_t value) {
    return std::find(kReadDurations.begin(), kReadDurations.end(), value) != kReadDurations.end();
}

/// text without white space.
std::string squeezed(std::string_view text) {
    // White space is removed anywhere, not only around separators, so "d = 4" reads as "d=4" and
    // "c #" as "c#".
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (!isSpace(c)) {
            out += c;
        }
    }
    return out;
}

// Defaults for items that omit a duration or an octave, and the tempo when b is absent.
struct Settings {
    uint32_t duration = kDefaultDuration;
    uint32_t octave = kDefaultOctave;
    uint32_t bpm = kDefaultBpm;
};

/// note: set to what the reader passed over (an unknown style).
bool parseSettings(std::string_view part, Settings& settings, std::string& error,
                   std::string& note) {
    const std::string all = squeezed(part);
    std::size_t start = 0;
    // index counts list positions from 1, empty ones included, so messages point at the
    // comma-separated slot. The loop ends once start passes the end, which an empty part reaches
    // after one empty setting.
    for (std::size_t index = 1; start <= all.size(); ++index) {
        std::size_t end = all.find(kListSeparator, start);
        if (end == std::string::npos) {
            end = all.size();
        }
        const std::string_view setting = std::string_view(all).substr(start, end - start);
        start = end + 1;
        if (setting.empty()) {
            continue; // a trailing or doubled comma
        }
        const std::string where = " at setting " + std::to_string(index);
        const std::size_t assign = setting.find(kAssign);
        // A missing '=' or an empty key is refused; an empty value instead reaches the key's
        // number check.
        if (assign == std::string_view::npos || assign == 0) {
            error = errorText("bad setting " + quoted(setting) + where + " (key=value)");
            return false;
        }
        const std::string_view key = setting.substr(0, assign);
        const std::string_view value = setting.substr(assign + 1);
        // Keys are matched case-insensitively and only as one letter; a longer key becomes '\0'
        // and falls through to the ignored unknown keys.
        const char k = key.size() == 1 ? lower(key[0]) : '\0';
        // Empty when the value is not all digits or is longer than kMaxDigits; the s key never
        // uses it.
        const std::optional<uint32_t> number = digitsValue(value, kMaxDigits);
        if (k == 'd') {
            if (!number || !isDuration(*number)) {
                error = errorText("bad setting " + quoted(setting) + where + kDurationRule);
                return false;
            }
            settings.duration = *number;
        } else if (k == 'o') {
            if (!number || *number < kReadLowOctave || *number > kReadHighOctave) {
                error = errorText("bad setting " + quoted(setting) + where + kOctaveRule);
                return false;
            }
            settings.octave = *number;
        } else if (k == 'b') {
            if (!number || *number < kMinBpm || *number > kMaxBpm) {
                error = errorText("bad setting " + quoted(setting) + where + kTempoRule);
                return false;
            }
            settings.bpm = *number;
        } else if (k == 'l') {
            // RTX loop count: the tune is read once.
            if (!number) {
                error = errorText("bad setting " + quoted(setting) + where + " (a loop count)");
                return false;
            }
        } else if (k == 's') {
            // RTX style (normal, staccato, continuous): the notes are read as written. Players
            // ignore a style they do not know, so the reader does too, and says so.
            if (value.size() != 1 ||
                std::string_view(kStyles).find(lower(value[0])) == std::string_view::npos) {
                // Only the last unknown style is reported, since each one overwrites note; reading
                // still succeeds.
                note = "style " + quoted(setting) + where + " ignored (style n, s or c)";
            }
        }
        // Unknown keys are ignored, as the format asks.
    }
    return true;
}

/// One note or pause of the list, read.
struct Item {
    bool pause = false;
    uint8_t key = 0;
    uint32_t length = 0;
};

// Reads one item as [duration]letter[flat][sharp, dots, octave in any order]. On failure why holds
// the rule text for the message, or is empty when an unexpected character was met.
bool parseItem(std::string_view token, const Settings& settings, Item& item, std::string& why) {
    // No leading digits leaves i at 0, and the item takes the settings' duration.
    std::size_t i = digitsEnd(token, 0);
    uint32_t duration = settings.duration;
    if (i > 0) {
        const std::optional<uint32_t> number = digitsValue(token.substr(0, i), kMaxDigits);
        if (!number || !isDuration(*number)) {
            why = kDurationRule;
            return false;
        }
        duration = *number;
    }
    if (i == token.size()) {
        why = " (no note letter)";
        return false;
    }
    const char letter = lower(token[i++]);
    item.pause = letter == kPause;
    if (!item.pause && (letter < 'a' || letter > 'h')) {
        why = " (letters c d e f g a b h, p for a pause)";
        return false;
    }
    bool sharp = false;
    bool flat = false;
    uint32_t dots = 0;
    std::optional<uint32_t> octave;
    // A 'b' counts as a flat only straight after the note letter, so "bb" is b flat; a pause takes
    // no flat.
    if (!item.pause && i < token.size() && lower(token[i]) == kFlat) {
        flat = true;
        ++i;
    }
    while (i < token.size()) {
        const char c = token[i];
        // A sharp is taken once and never together with a flat; '_' counts the same as '#'.
        if ((c == kSharp || c == kSharpAlt) && !sharp && !flat && !item.pause) {
            sharp = true;
            ++i;
        } else if (c == kDot) {
            if (++dots > kMaxDots) {
                why = " (three dots at most)";
                return false;
            }
            ++i;
        } else if (isDigit(c) && !octave) {
            const std::size_t end = digitsEnd(token, i);
            octave = digitsValue(token.substr(i, end - i), kMaxDigits);
            if (!octave || *octave < kReadLowOctave || *octave > kReadHighOctave) {
                why = kOctaveRule;
                return false;
            }
            i = end;
        } else {
            why = "";
            return false;
        }
    }
    // Each dot adds half of what the one before added; a length that is no whole number of
    // ticks (three dots on a 32nd) is rounded to the nearest tick.
    const uint32_t eighths = (16u - (16u >> dots)) / 2u; // 0, 4, 6, 7: the dots' share in 8ths
    const uint32_t plain = text::kWholeTicks / duration;
    item.length = plain + (plain * eighths + 4) / 8;
    if (!item.pause) {
        const int semitone = kSemitones[static_cast<std::size_t>(letter - 'a')];
        // Worked example: a in the default octave 4 is 12 * 5 + 9 = 69; c flat in octave 4 is 60 -
        // 1 = 59. A sharp on b8 gives 120 and is refused below.
        const uint32_t key = 12 * (octave.value_or(settings.octave) + 1) +
                             static_cast<uint32_t>(semitone) + (sharp ? 1 : 0) - (flat ? 1 : 0);
        if (key < kReadLowKey || key > kReadHighKey) {
            why = " (MIDI 48 to 119)";
            return false;
        }
        item.key = static_cast<uint8_t>(key);
    }
    return true;
}

// Pauses produce no TuneNote: their ticks build up in pendingRest and become the next note's rest,
// or the tail after the last note.
bool parseNotes(std::string_view part, const Settings& settings, text::Tune& tune,
                std::string& error) {
    const std::string all = squeezed(part);
    uint32_t pendingRest = 0;
    // Kept in 64 bits and counting pauses too, so the check against kMaxTuneTicks comes before any
    // sum could overflow, and every rest then fits 32 bits.
    uint64_t time = 0;
    std::size_t items = 0;
    std::size_t start = 0;
    for (std::size_t index = 1; start <= all.size(); ++index) {
        std::size_t end = all.find(kListSeparator, start);
        const bool last = end == std::string::npos;
        if (last) {
            end = all.size();
        }
        const std::string_view token = std::string_view(all).substr(start, end - start);
        start = end + 1;
        const std::string where = " at note " + std::to_string(index);
        // An empty slot before the end is an error; only the final one, after a trailing comma or
        // in an empty notes part, is allowed.
        if (token.empty()) {
            if (last) {
                break; // a trailing comma, or no notes at all
            }
            error = errorText("empty note" + where);
            return false;
        }
        // A colon here means the text has a fourth part, such as a second tune run on after the
        // first.
        if (token.find(kSeparator) != std::string_view::npos) {
            error =
                errorText("unexpected \":\" in " + quoted(token) + where + " (one tune per file)");
            return false;
        }
        // Counts notes and pauses alike, so the closing message can tell a part of only pauses
        // from an empty one.
        ++items;
        Item item;
        std::string why;
        if (!parseItem(token, settings, item, why)) {
            error = errorText("bad note " + quoted(token) + where + why);
            return false;
        }
        time += item.length;
        if (time > text::kMaxTuneTicks) {
            error = errorText(std::string(text::kTooLongText) + where);
            return false;
        }
        // Checked before the push and only for notes, so a tune stops at exactly kMaxNotes notes.
        if (!item.pause && tune.notes.size() == text::kMaxNotes) {
            error = errorText("more than " + std::to_string(text::kMaxNotes) + " notes" + where);
            return false;
        }
        if (item.pause) {
            pendingRest += item.length;
            continue;
        }
        tune.notes.push_back({pendingRest, item.length, item.key, kVelocity});
        pendingRest = 0;
    }
    tune.tail = pendingRest;
    if (tune.notes.empty()) {
        error = errorText(items > 0 ? "only pauses; the tune has no note to play"
                                    : "no notes; the tune is empty");
        return false;
    }
    return true;
}

// ---- Writing --------------------------------------------------------------------------------

/// A length the text can write: its duration and whether it is dotted.
struct Written {
    uint32_t duration = 0;
    bool dotted = false;
};

/// Every length a note or pause can have, by ticks.
const std::map<uint32_t, Written>& lengths() {
    // Built once: for each duration d the plain length 1920 / d and the dotted one 1.5 times that,
    // twelve lengths from 60 (a 32nd) to 2880 (a dotted whole), none shared by two entries.
    static const std::map<uint32_t, Written> table = [] {
        std::map<uint32_t, Written> t;
        for (uint32_t d : kDurations) {
            const uint32_t plain = text::kWholeTicks / d;
            t[plain] = {d, false};
            t[plain + plain / 2] = {d, true};
        }
        return t;
    }();
    return table;
}

/// The lengths, largest first, to split rests with.
const std::vector<uint32_t>& restValues() {
    // The table's keys reversed into 2880, 1920, 1440, 960, 720, 480, 360, 240, 180, 120, 90, 60,
    // as splitRest needs.
    static const std::vector<uint32_t> values = [] {
        std::vector<uint32_t> v;
        for (const auto& entry : lengths()) {
            v.push_back(entry.first);
        }
        std::reverse(v.begin(), v.end());
        return v;
    }();
    return values;
}

struct OutItem {
    bool pause = false;
    uint8_t key = 0;
    Written length;
};

// Digits of a duration; every writable duration is at most 32, so two at most.
std::size_t digits(uint32_t value) {
    return value >= 10 ? 2 : 1;
}

// Worked example: 600 ticks splits into 480 then 120, a quarter and a sixteenth pause. A length
// with a remainder, such as 30, fails and pushes nothing.
bool appendPauses(uint32_t ticks, std::vector<OutItem>& items) {
    std::vector<uint32_t> parts;
    if (!text::splitRest(ticks, restValues(), parts)) {
        return false;
    }
    for (uint32_t part : parts) {
        items.push_back({true, 0, lengths().at(part)});
    }
    return true;
}

/// parse, and in note what was passed over.
bool parseNoting(std::string_view input, text::Tune& tune, std::string& error, std::string& note) {
    // The tune is reset first, so a failed parse never leaves the previous content behind.
    tune = text::Tune{};
    input = text::withoutByteOrderMark(input);
    if (const std::size_t at = text::firstBinaryByte(input); at != std::string_view::npos) {
        error = errorText("not RTTTL text (byte " + quoted(input.substr(at, 1)) + " at offset " +
                          std::to_string(at) + ")");
        return false;
    }
    if (trimmed(input).empty()) {
        error = errorText("empty file; an RTTTL tune is name:settings:notes");
        return false;
    }
    const std::size_t nameEnd = input.find(kSeparator);
    if (nameEnd == std::string_view::npos) {
        error = errorText("no \":\" after the name in " + quoted(trimmed(input)) +
                          "; an RTTTL tune is name:settings:notes");
        return false;
    }
    const std::string_view name = trimmed(input.substr(0, nameEnd));
    if (name.size() > text::kMaxNameBytes) {
        error = errorText("name " + quoted(name) + " of " + std::to_string(name.size()) +
                          " bytes (at most " + std::to_string(text::kMaxNameBytes) + ")");
        return false;
    }
    tune.name = name;
    std::string_view rest = input.substr(nameEnd + 1);
    std::string_view settingsPart;
    std::string_view notesPart;
    // With a second colon the parts are settings then notes; with one colon an '=' in the
    // remainder marks it as settings with no notes.
    if (const std::size_t settingsEnd = rest.find(kSeparator);
        settingsEnd != std::string_view::npos) {
        settingsPart = rest.substr(0, settingsEnd);
        notesPart = rest.substr(settingsEnd + 1);
    } else if (rest.find(kAssign) != std::string_view::npos) {
        settingsPart = rest; // settings and no notes
    } else {
        notesPart = rest; // "name:notes", every setting left at its default
    }
    Settings settings;
    if (!parseSettings(settingsPart, settings, error, note)) {
        return false;
    }
    tune.bpm = settings.bpm;
    return parseNotes(notesPart, settings, tune, error);
}

} // namespace

bool parse(std::string_view input, text::Tune& tune, std::string& error) {
    std::string note;
    return parseNoting(input, tune, error, note);
}

bool write(const text::Tune& tune, std::string& out, std::string& error) {
    std::vector<OutItem> items;
    // One slot for each note plus one for its rest; longer rests grow the vector past this.
    items.reserve(tune.notes.size() * 2);
    for (std::size_t i = 0; i < tune.notes.size(); ++i) {
        const text::TuneNote& note = tune.notes[i];
        if (!appendPauses(note.rest, items)) {
            error = text::restError(i, note.rest, "RTTTL", "pauses");
            return false;
        }
        const auto found = lengths().find(note.length);
        if (found == lengths().end()) {
            error = text::lengthError(i, note.length, kLengthRule);
            return false;
        }
        if (note.key < kLowKey || note.key > kHighKey) {
            error = text::keyError(i, note.key, "RTTTL holds MIDI 60 to 107");
            return false;
        }
        items.push_back({false, note.key, found->second});
    }
    // Silence after the last note is kept where pauses can say it, and dropped otherwise.
    std::vector<OutItem> tail;
    // appendPauses pushes nothing on failure, so an unsplittable tail leaves items unchanged.
    if (appendPauses(tune.tail, tail)) {
        items.insert(items.end(), tail.begin(), tail.end());
    }

    // d: the duration that leaves the fewest digits to write; o: the most frequent octave.
    std::map<uint32_t, std::size_t> durationCount;
    // Indexed by key / 12 - 1; every note was checked against kLowKey and kHighKey above, so only
    // those octaves are counted.
    std::array<std::size_t, kHighOctave + 1> octaveCount{};
    for (const OutItem& item : items) {
        ++durationCount[item.length.duration];
        if (!item.pause) {
            ++octaveCount[item.key / 12 - 1];
        }
    }
    uint32_t d = kDurations.front();
    std::size_t bestCost = SIZE_MAX;
    // Cost is the digits spent on items whose duration differs from the candidate. Worked example:
    // three quarters and two sixteenths cost 2 * 2 = 4 for d=4 but 3 * 1 = 3 for d=16, so 16 wins.
    // A tie keeps the earlier, longer duration.
    for (uint32_t candidate : kDurations) {
        std::size_t cost = 0;
        for (const auto& [duration, count] : durationCount) {
            cost += duration != candidate ? count * digits(duration) : 0;
        }
        if (cost < bestCost) {
            bestCost = cost;
            d = candidate;
        }
    }
    uint32_t o = kLowOctave;
    for (uint32_t octave = kLowOctave; octave <= kHighOctave; ++octave) {
        // Only a strictly larger count replaces o, so a tie keeps the lower octave, and a tune of
        // pauses only keeps kLowOctave.
        if (octaveCount[octave] > octaveCount[o]) {
            o = octave;
        }
    }

    // ':' is removed from the name, so it cannot end the name part early when read back.
    out = text::cleanName(tune.name, ":");
    out += kSeparator;
    // tune.bpm is written as it stands; encodeText's tuneOf has already checked it against the
    // rules' tempo range.
    out += "d=" + std::to_string(d) + ",o=" + std::to_string(o) + ",b=" + std::to_string(tune.bpm);
    out += kSeparator;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const OutItem& item = items[i];
        if (i > 0) {
            out += kListSeparator;
        }
        // An item omits its duration and octave only when they match d and o, which is what the
        // digit count above minimised. The dot comes last, after the octave.
        if (item.length.duration != d) {
            out += std::to_string(item.length.duration);
        }
        if (item.pause) {
            out += kPause;
        } else {
            out += kNoteNames[item.key % 12];
            const uint32_t octave = item.key / 12 - 1;
            if (octave != o) {
                out += std::to_string(octave);
            }
        }
        if (item.length.dotted) {
            out += kDot;
        }
    }
    out += kLineEnd;
    return true;
}

// *song is cleared before anything else, so every failure, thrown or returned, leaves it null.
// Null data reads as empty input and fails with the empty-file message.
int32_t decode(const uint8_t* data, uint32_t size, const char* name, Song** song, char** message) {
    if (song != nullptr) {
        *song = nullptr;
    }
    try {
        const std::string_view input(reinterpret_cast<const char*>(data),
                                     data != nullptr ? size : 0);
        text::Tune tune;
        std::string error;
        std::string note;
        if (!parseNoting(input, tune, error, note)) {
            text::setMessageText(message, error);
            return text::kFailed;
        }
        const int32_t status = text::handOverSong(tune, name, song, message);
        // After a successful hand-over the note about an ignored style becomes the message, so the
        // caller sees it even though reading succeeded.
        if (status == text::kOk && !note.empty()) {
            text::setMessageText(message, note);
        }
        return status;
    } catch (const std::bad_alloc&) {
        setMessage(message, text::kNoMemoryMessage);
        return text::kFailed;
    }
}

int32_t encode(const Song* song, uint8_t*** buffers, uint32_t** sizes, uint32_t* count,
               char** message) {
    // The same key and tempo bounds as the writer's checks, so tuneOf rejects what write would
    // refuse, apart from note lengths.
    const text::VoiceRules rules{"RTTTL", kLowKey, kHighKey, kMinBpm, kMaxBpm};
    return text::encodeText(rules, write, song, buffers, sizes, count, message);
}

const TbCoderProfile* profile() {
    // The two length entries are computed from the table ends: 1920 / 32 = 60 ticks for a
    // thirty-second and 1920 / 1 = 1920 for a whole note.
    static const TbCoderProfile kProfile = {
        sizeof(TbCoderProfile),
        1,
        TB_KEEPS_TITLE,
        {kLowKey, kHighKey},
        {kLowKey, kHighKey},
        TB_LENGTH_PLAIN | TB_LENGTH_DOTTED,
        0,
        text::kWholeTicks / kDurations.back(),
        text::kWholeTicks / kDurations.front(),
        static_cast<uint16_t>(kMinBpm),
        static_cast<uint16_t>(kMaxBpm),
        nullptr,
        0,
        0,
        static_cast<uint16_t>(text::kMaxNameBytes),
        0,
        kRingtoneSeconds,
        0,
    };
    return &kProfile;
}

} // namespace tonebridge::rtttl
