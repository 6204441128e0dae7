/*
 * Reads and writes Flipper Music Format text: a few "Key: value" lines followed by one
 * comma-separated Notes line. parse collects each known key once, checks the header values, then
 * hands the Notes line to parseNotes, which calls parseNote per token and folds pauses into the
 * rest before the next note or into the tune's tail. write runs the other way: it maps each length
 * to a duration and dot count through the lengths table, splits rests into pauses, and picks the
 * Duration and Octave defaults that save the most digits. decode and encode wrap parse and write
 * in the shared text codec, and profile reports the limits the writer keeps.
 */
#include "fmf.h"

#include "tonebridge/text_tools.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <vector>

namespace tonebridge::fmf {

namespace {

using text::errorText;
using text::quoted;

constexpr std::string_view kKeyFiletype = "Filetype";
constexpr std::string_view kKeyVersion = "Version";
constexpr std::string_view kKeyBpm = "BPM";
constexpr std::string_view kKeyDuration = "Duration";
constexpr std::string_view kKeyOctave = "Octave";
constexpr std::string_view kKeyNotes = "Notes";
constexpr std::array<std::string_view, 6> kKeys = {kKeyFiletype, kKeyVersion, kKeyBpm,
                                                   kKeyDuration, kKeyOctave,  kKeyNotes};
constexpr std::string_view kFiletype = "Flipper Music Format";
constexpr std::string_view kVersion = "0";
constexpr char kComment = '#';
constexpr char kKeyEnd = ':';
constexpr char kListSeparator = ',';
constexpr std::string_view kNoteSeparator = ", ";
constexpr char kSharp = '#';
constexpr char kSharpAlt = '_';
constexpr char kDot = '.';
constexpr char kPause = 'P';
constexpr char kLineEnd = '\n';
/// Longest number a value or note takes; more digits are refused, not overflowed.
constexpr std::size_t kMaxDigits = 7;
/// The semitone of each letter A to G.
constexpr std::array<uint32_t, 7> kSemitones = {9, 11, 0, 2, 4, 5, 7};
constexpr std::array<const char*, 12> kNoteNames = {"C",  "C#", "D",  "D#", "E",  "F",
                                                    "F#", "G",  "G#", "A",  "A#", "B"};
constexpr uint32_t kSemitonesPerOctave = 12;
constexpr uint32_t kHighestMidiKey = 127;

constexpr const char* kDurationRule = " (1, 2, 4, 8, 16, 32, 64 or 128)";

// Only powers of two are accepted, because value & (value - 1) clears the lowest set bit: 8 & 7 is
// 0 and passes, while 6 & 5 is 4 and is refused.
bool isDuration(uint32_t value) {
    return value >= 1 && value <= kShortestDuration && (value & (value - 1)) == 0;
}

/// Length of a note of duration 1/d with dots, in ticks at text::kDivision, rounded to the
/// nearest tick: the value in units of 1/2^kMaxDots of a tick, then divided.
uint32_t ticksOf(uint32_t d, uint32_t dots) {
    // Scaling by 2^kMaxDots first keeps every halving exact up to the most dots allowed, so the
    // only rounding happens at the end, to the nearest tick. A dotted quarter, for example, comes
    // out as one and a half quarters' ticks.
    const uint64_t unit = uint64_t{1} << kMaxDots;
    uint64_t part = uint64_t{text::kWholeTicks} * unit / d;
    uint64_t total = part;
    for (uint32_t i = 0; i < dots; ++i) {
        part /= 2;
        total += part;
    }
    return static_cast<uint32_t>((total + unit / 2) / unit);
}

struct Defaults {
    uint32_t duration = 0;
    uint32_t octave = 0;
};

// A token reads as optional duration digits, a letter A to G or P, an optional sharp, optional
// octave digits, then dots, and nothing may follow. Missing duration and octave come from the
// header defaults; key is set only for a non-pause.
bool parseNote(std::string_view token, const Defaults& defaults, bool& pause, uint8_t& key,
               uint32_t& length, std::string& why) {
    std::size_t i = digitsEnd(token, 0);
    uint32_t duration = defaults.duration;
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
    // Letters are read without regard to case, so "p" is a pause and "c" is C.
    const char letter = upper(token[i++]);
    pause = letter == kPause;
    if (!pause && (letter < 'A' || letter > 'G')) {
        why = " (letters A to G, P for a pause)";
        return false;
    }
    bool sharp = false;
    if (!pause && i < token.size() && (token[i] == kSharp || token[i] == kSharpAlt)) {
        sharp = true;
        ++i;
    }
    uint32_t octave = defaults.octave;
    const std::size_t octaveStart = i;
    i = digitsEnd(token, i);
    if (i > octaveStart) {
        const std::optional<uint32_t> number =
            digitsValue(token.substr(octaveStart, i - octaveStart), kMaxDigits);
        if (!number || *number > kMaxOctave) {
            why = " (octaves 0 to 16)";
            return false;
        }
        octave = *number;
    }
    uint32_t dots = 0;
    while (i < token.size() && token[i] == kDot) {
        ++dots;
        ++i;
    }
    if (dots > kMaxDots) {
        why = " (16 dots at most)";
        return false;
    }
    if (i != token.size()) {
        // Trailing characters are refused with no extra hint, and the caller's message still names
        // the bad token.
        why = "";
        return false;
    }
    length = ticksOf(duration, dots);
    if (!pause) {
        // MIDI key = 12 * (octave + 1) + letter semitone + sharp. For example C4 is 12*5+0 = 60,
        // A4 is 12*5+9 = 69, and A#4 is 70.
        const uint32_t k = kSemitonesPerOctave * (octave + 1) +
                           kSemitones[static_cast<std::size_t>(letter - 'A')] + (sharp ? 1 : 0);
        if (k > kHighestMidiKey) {
            why = " (above MIDI 127)";
            return false;
        }
        key = static_cast<uint8_t>(k);
    }
    return true;
}

// Splits on single commas and trims each token; index numbers the tokens from 1 for messages. A
// pause only adds its ticks to pendingRest, which becomes the rest of the next note, so "4C, 8P,
// 8P, 4D" gives D a rest of two eighths.
bool parseNotes(std::string_view list, const Defaults& defaults, text::Tune& tune,
                std::string& error) {
    uint32_t pendingRest = 0;
    uint64_t time = 0;
    std::size_t start = 0;
    // The loop runs while start <= size so that the token after the last comma is read; after it,
    // start passes size and the loop ends.
    for (std::size_t index = 1; start <= list.size(); ++index) {
        std::size_t end = list.find(kListSeparator, start);
        const bool last = end == std::string_view::npos;
        if (last) {
            end = list.size();
        }
        const std::string_view token = trimmed(list.substr(start, end - start));
        start = end + 1;
        const auto where = [index] { return " at note " + std::to_string(index); };
        if (token.empty()) {
            if (last) {
                break; // a trailing comma, or no notes at all
            }
            error = errorText("empty note" + where());
            return false;
        }
        bool pause = false;
        uint8_t key = 0;
        uint32_t length = 0;
        std::string why;
        if (!parseNote(token, defaults, pause, key, length, why)) {
            error = errorText("bad note " + quoted(token) + where() + why);
            return false;
        }
        // Pauses count towards the length limit as well as notes, and the check comes before the
        // pause branch.
        time += length;
        if (time > text::kMaxTuneTicks) {
            error = errorText(std::string(text::kTooLongText) + where());
            return false;
        }
        if (pause) {
            pendingRest += length;
            continue;
        }
        if (tune.notes.size() == text::kMaxNotes) {
            error = errorText("more than " + std::to_string(text::kMaxNotes) + " notes" + where());
            return false;
        }
        tune.notes.push_back({pendingRest, length, key, kVelocity});
        pendingRest = 0;
    }
    // Pauses after the last note become the tail instead of being dropped.
    tune.tail = pendingRest;
    if (tune.notes.empty()) {
        error = errorText("no note to play in the Notes line");
        return false;
    }
    return true;
}

// ---- Writing --------------------------------------------------------------------------------

struct Written {
    uint32_t duration = 0;
    uint32_t dots = 0;
};

/// Every length the text writes exactly, by ticks: each duration with as many dots as keep
/// the length a whole number of ticks.
const std::map<uint32_t, Written>& lengths() {
    // Keyed by length in ticks. Each duration adds dots only while its added part halves evenly;
    // once part is odd, a further dot would not be a whole tick. emplace keeps the first entry for
    // a length, and durations run from whole to shortest, so the longest duration wins any tie.
    static const std::map<uint32_t, Written> table = [] {
        std::map<uint32_t, Written> t;
        for (uint32_t d = 1; d <= kShortestDuration; d *= 2) {
            uint32_t part = text::kWholeTicks / d;
            uint32_t total = part;
            for (uint32_t dots = 0; dots <= kMaxDots; ++dots) {
                t.emplace(total, Written{d, dots});
                if (part % 2 != 0) {
                    break;
                }
                part /= 2;
                total += part;
            }
        }
        return t;
    }();
    return table;
}

const std::vector<uint32_t>& restValues() {
    static const std::vector<uint32_t> values = [] {
        std::vector<uint32_t> v;
        for (const auto& entry : lengths()) {
            // Inserting at the front reverses the map's ascending keys, so splitRest is given the
            // lengths from longest to shortest.
            v.insert(v.begin(), entry.first);
        }
        return v;
    }();
    return values;
}

struct OutNote {
    bool pause = false;
    uint8_t key = 0;
    Written length;
};

std::size_t digits(uint32_t value) {
    return std::to_string(value).size();
}

// Pauses are appended only after the whole rest has split, so a failure leaves out unchanged.
bool addPauses(uint32_t ticks, std::vector<OutNote>& out) {
    std::vector<uint32_t> parts;
    if (!text::splitRest(ticks, restValues(), parts)) {
        return false;
    }
    for (uint32_t part : parts) {
        out.push_back({true, 0, lengths().at(part)});
    }
    return true;
}

/// The candidate that leaves the fewest digits to write, given how often each value occurs.
uint32_t cheapest(const std::map<uint32_t, std::size_t>& counts, uint32_t fallback) {
    // The cost of a candidate is the digits of every other value times its count, since notes at
    // the default duration or octave omit their digits. With durations {4:3, 8:1, 16:2}, 4 costs
    // 1+4 = 5, 8 costs 3+4 = 7 and 16 costs 3+1 = 4, so 16 is chosen. The strict < keeps the
    // smaller value on a tie, and fallback is returned when counts is empty.
    uint32_t best = fallback;
    std::size_t bestCost = SIZE_MAX;
    for (const auto& [candidate, unused] : counts) {
        std::size_t cost = 0;
        for (const auto& [value, count] : counts) {
            cost += value != candidate ? count * digits(value) : 0;
        }
        if (cost < bestCost) {
            bestCost = cost;
            best = candidate;
        }
    }
    return best;
}

} // namespace

const TbCoderProfile& profile() {
    // Built once on first call. Shortest and longest notes are in ticks at text::kDivision: a
    // whole note and the whole divided by the shortest duration.
    static const TbCoderProfile kProfile = [] {
        TbCoderProfile p{};
        p.size = sizeof(TbCoderProfile);
        p.maxVoices = 1;
        p.soloKeys = {kLowKey, kHighKey};
        p.voiceKeys = {kLowKey, kHighKey};
        p.lengthKinds = TB_LENGTH_PLAIN | TB_LENGTH_DOTTED | TB_LENGTH_DOUBLE_DOTTED;
        p.shortestNote = text::kWholeTicks / kShortestDuration;
        p.longestNote = text::kWholeTicks;
        p.minTempo = kMinBpm;
        p.maxTempo = kMaxBpm;
        p.ringtoneSeconds = kRingtoneSeconds;
        return p;
    }();
    return kProfile;
}

bool parse(std::string_view input, text::Tune& tune, std::string& error) {
    // The tune is reset first, so a failed parse leaves no notes from an earlier call.
    tune = text::Tune{};
    input = text::withoutByteOrderMark(input);
    if (const std::size_t at = text::firstBinaryByte(input); at != std::string_view::npos) {
        error = errorText("not Flipper Music text (byte " + quoted(input.substr(at, 1)) +
                          " at offset " + std::to_string(at) + ")");
        return false;
    }
    std::array<std::optional<std::string_view>, kKeys.size()> values;
    std::array<std::size_t, kKeys.size()> lines{};
    std::size_t lineNumber = 0;
    for (std::size_t start = 0; start < input.size();) {
        std::size_t end = input.find(kLineEnd, start);
        if (end == std::string_view::npos) {
            end = input.size();
        }
        const std::string_view line = trimmed(input.substr(start, end - start));
        start = end + 1;
        ++lineNumber;
        // Blank lines and lines starting with '#' are skipped, though each still counts towards
        // the line numbers in messages.
        if (line.empty() || line.front() == kComment) {
            continue;
        }
        const std::size_t colon = line.find(kKeyEnd);
        const std::string where = " at line " + std::to_string(lineNumber);
        if (colon == std::string_view::npos) {
            error = errorText("no \"Key: value\" in " + quoted(line) + where);
            return false;
        }
        const std::string_view key = trimmed(line.substr(0, colon));
        const auto known = std::find(kKeys.begin(), kKeys.end(), key);
        if (known == kKeys.end()) {
            continue; // another firmware's key
        }
        const auto k = static_cast<std::size_t>(known - kKeys.begin());
        // A known key given twice is an error that names both lines, because it is not clear which
        // value to use.
        if (values[k]) {
            error = errorText("a second " + std::string(key) + where + " (first at line " +
                              std::to_string(lines[k]) + ")");
            return false;
        }
        values[k] = trimmed(line.substr(colon + 1));
        lines[k] = lineNumber;
    }
    // With neither Filetype nor Notes, the input is reported as not this format at all, instead of
    // under the first missing key.
    if (!values[0] && !values[5]) {
        error = errorText("empty or not Flipper Music: no Filetype and no Notes line");
        return false;
    }
    for (std::size_t k = 0; k < kKeys.size(); ++k) {
        if (!values[k]) {
            error = errorText("no " + std::string(kKeys[k]) + " line");
            return false;
        }
    }
    const auto bad = [&](std::size_t k, const char* rule) {
        error = errorText("bad " + std::string(kKeys[k]) + " " + quoted(*values[k]) + " at line " +
                          std::to_string(lines[k]) + rule);
        return false;
    };
    if (*values[0] != kFiletype) {
        return bad(0, " (Flipper Music Format)");
    }
    if (*values[1] != kVersion) {
        return bad(1, " (0)");
    }
    // Values are decimal digits only, so a sign, space or fraction is refused, as is a number
    // longer than kMaxDigits.
    const std::optional<uint32_t> bpm = digitsValue(*values[2], kMaxDigits);
    if (!bpm || *bpm < kMinBpm || *bpm > kMaxBpm) {
        return bad(2, " (1 to 5000)");
    }
    Defaults defaults;
    const std::optional<uint32_t> duration = digitsValue(*values[3], kMaxDigits);
    if (!duration || !isDuration(*duration)) {
        return bad(3, kDurationRule);
    }
    const std::optional<uint32_t> octave = digitsValue(*values[4], kMaxDigits);
    if (!octave || *octave > kMaxOctave) {
        return bad(4, " (0 to 16)");
    }
    tune.bpm = *bpm;
    defaults.duration = *duration;
    defaults.octave = *octave;
    if (!parseNotes(*values[5], defaults, tune, error)) {
        // The line of the Notes key is appended because parseNotes only knows the note's index.
        error += " (line " + std::to_string(lines[5]) + ")";
        return false;
    }
    return true;
}

bool write(const text::Tune& tune, std::string& out, std::string& error) {
    std::vector<OutNote> notes;
    // The reserve allows for one pause per note; rests that split into several pauses may still
    // grow the vector.
    notes.reserve(tune.notes.size() * 2);
    for (std::size_t i = 0; i < tune.notes.size(); ++i) {
        const text::TuneNote& note = tune.notes[i];
        if (!addPauses(note.rest, notes)) {
            error = text::restError(i, note.rest, kFormatName, "pauses");
            return false;
        }
        const auto found = lengths().find(note.length);
        if (found == lengths().end()) {
            error = text::lengthError(i, note.length,
                                      std::string(kFormatName) +
                                          " holds whole to 1/128 notes with dots, no triplets");
            return false;
        }
        if (note.key < kLowKey || note.key > kHighKey) {
            error = text::keyError(
                i, note.key, std::string(kFormatName) + " writes MIDI 12 to 119 (octaves 0 to 8)");
            return false;
        }
        notes.push_back({false, note.key, found->second});
    }
    std::vector<OutNote> tail;
    // The tail is written only when it splits into pauses; otherwise it is left out without an
    // error.
    if (addPauses(tune.tail, tail)) {
        notes.insert(notes.end(), tail.begin(), tail.end());
    }

    std::map<uint32_t, std::size_t> durationCount;
    std::map<uint32_t, std::size_t> octaveCount;
    for (const OutNote& note : notes) {
        ++durationCount[note.length.duration];
        if (!note.pause) {
            // The octave follows the key/12 - 1 rule that parseNote inverts, so key 60 counts as
            // octave 4. Pauses have no octave and are not counted.
            ++octaveCount[note.key / kSemitonesPerOctave - 1];
        }
    }
    const uint32_t d = cheapest(durationCount, 4);
    const uint32_t o = cheapest(octaveCount, 4);

    out = std::string(kKeyFiletype) + ": " + std::string(kFiletype) + kLineEnd;
    out += std::string(kKeyVersion) + ": " + std::string(kVersion) + kLineEnd;
    out += std::string(kKeyBpm) + ": " + std::to_string(tune.bpm) + kLineEnd;
    out += std::string(kKeyDuration) + ": " + std::to_string(d) + kLineEnd;
    out += std::string(kKeyOctave) + ": " + std::to_string(o) + kLineEnd;
    out += std::string(kKeyNotes) + ": ";
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const OutNote& note = notes[i];
        if (i > 0) {
            out += kNoteSeparator;
        }
        // A duration or octave that matches the header default is left out, which is what cheapest
        // saves. Dots are always written.
        if (note.length.duration != d) {
            out += std::to_string(note.length.duration);
        }
        if (note.pause) {
            out += kPause;
        } else {
            // Sharps are written as '#' only, though parseNote also reads '_'.
            out += kNoteNames[note.key % kSemitonesPerOctave];
            const uint32_t octave = note.key / kSemitonesPerOctave - 1;
            if (octave != o) {
                out += std::to_string(octave);
            }
        }
        out.append(note.length.dots, kDot);
    }
    out += kLineEnd;
    return true;
}

int32_t decode(const uint8_t* data, uint32_t size, const char* name, Song** song, char** message) {
    // parse does the text work; decodeText handles the buffer and the resulting Song.
    return text::decodeText(parse, data, size, name, song, message);
}

int32_t encode(const Song* song, uint8_t*** buffers, uint32_t** sizes, uint32_t* count,
               char** message) {
    // The rules pass the writer's key and tempo range to encodeText along with write.
    const text::VoiceRules rules{kFormatName, kLowKey, kHighKey, kMinBpm, kMaxBpm};
    return text::encodeText(rules, write, song, buffers, sizes, count, message);
}

} // namespace tonebridge::fmf
