/*
 * Reads and writes iMelody ringtone text, converting between it and a one-voice text::Tune.
 * Reading runs in stages: linesOf undoes folded lines, parse reads the header fields, MelodyReader
 * turns the MELODY value into a flat list of Items (each repeat's two ends point at each other),
 * and Player plays that list out into notes, carrying rests and volume forward. Writing runs the
 * other way: writeStyled turns the tune into OutItems, splitting rests into lengths iMelody can
 * write, and melodyText renders them, folding repeated blocks when that is shorter. write tries
 * plain style first and falls back to STYLE:S2 through staccatoTune; decode, encode and profile
 * connect both directions to the shared text helpers.
 */
#include "imelody.h"

#include "tonebridge/coder_profile.h"
#include "tonebridge/text_tools.h"

#include "tonebridge/plugin_support.h"

#include <algorithm>
#include <array>
#include <map>
#include <new>
#include <optional>

namespace tonebridge::imelody {

namespace {

using text::errorText;
using text::quoted;

constexpr std::string_view kBegin = "BEGIN:IMELODY";
constexpr std::string_view kEnd = "END:IMELODY";
constexpr std::string_view kLineEnd = "\r\n";
// The writer breaks long lines with this sequence, and linesOf removes the break together with the
// single space that follows it.
constexpr std::string_view kFold = "\r\n ";
constexpr char kFieldSeparator = ':';

// Field names, compared in upper case.
constexpr std::string_view kFieldBeat = "BEAT";
constexpr std::string_view kFieldStyle = "STYLE";
constexpr std::string_view kFieldVolume = "VOLUME";
constexpr std::string_view kFieldName = "NAME";
constexpr std::string_view kFieldMelody = "MELODY";

constexpr std::string_view kHeaderVersion = "VERSION:1.2";
constexpr std::string_view kHeaderFormat = "FORMAT:CLASS1.0";
// The normal style is written first; the staccato style is used only when write falls back to
// staccatoTune.
constexpr std::string_view kHeaderStyle = "STYLE:S0";
constexpr std::string_view kHeaderStaccato = "STYLE:S2";

// Melody items.
constexpr char kOctavePrefix = '*';
constexpr char kSharp = '#';
constexpr char kFlat = '&';
constexpr char kRest = 'r';
constexpr char kVolume = 'v';
// A repeat is written as "(" items "@" count, an optional "v+" or "v-", then ")".
constexpr char kRepeatOpen = '(';
constexpr char kRepeatCount = '@';
constexpr char kRepeatClose = ')';
constexpr char kUp = '+';
constexpr char kDown = '-';
// The reader consumes these words whole and they change nothing that is played.
constexpr std::array<std::string_view, 6> kEffects = {"ledon",   "ledoff", "vibeon",
                                                      "vibeoff", "backon", "backoff"};
/// Semitone of the letters a to g.
constexpr std::array<int, 7> kSemitones = {9, 11, 0, 2, 4, 5, 7};
// This table is indexed by key % 12, and sharps are written before the letter, as the reader
// expects them.
constexpr std::array<const char*, 12> kNoteNames = {"c",  "#c", "d",  "#d", "e",  "f",
                                                    "#f", "g",  "#g", "a",  "#a", "b"};
/// The note below octave 0, written as a flat c of octave 0.
constexpr uint8_t kFirstOctaveKey = 24;
// render writes any key below kFirstOctaveKey as "&c" at octave 0, and the reader turns that back
// into 12 * (0 + 2) + 0 - 1 = 23. writeStyled refuses keys below kLowKey before render runs.
constexpr int kBelowFirstOctave = 0;
constexpr const char* kBelowFirstOctaveName = "&c";
// Durations run from 0 (a whole note) to this value; lengthOf shifts kWholeTicks right by the
// duration.
constexpr uint32_t kHighDuration = 5;
/// Length modifiers and their factor as numerator / denominator.
struct Modifier {
    char mark;
    uint32_t numerator;
    uint32_t denominator;
};
// The first entry is the plain length. Its '\0' mark is never matched in the text: readLength
// starts from it and skips it while looking for a mark. ':' is double-dotted and ';' is the 2/3
// triplet.
constexpr std::array<Modifier, 4> kModifiers = {
    {{'\0', 1, 1}, {'.', 3, 2}, {':', 7, 4}, {';', 2, 3}}};
/// Most digits of a repeat count or a number in the header.
constexpr std::size_t kMaxDigits = 6;
/// Passes of a repeat that holds no note or rest (only volume items): more change nothing.
constexpr uint32_t kMaxSilentPasses = kMaxVolume + 1;
/// Style of staccato notes: half the note sounds.
constexpr std::string_view kStaccato = "S2";
// S1 is accepted but plays exactly like S0, because only S2 sets staccato.
constexpr std::array<std::string_view, 3> kStyles = {"S0", "S1", "S2"};
/// Longest block the writer looks for when it folds repeats.
constexpr std::size_t kMaxRepeatItems = 32;
constexpr const char* kLengthRule =
    "iMelody holds whole to thirty-second notes, plain, dotted, double-dotted or 2/3";

// Only lower case is needed, because MelodyReader lowers the whole melody before reading it.
bool isLetter(char c) {
    return c >= 'a' && c <= 'z';
}

/// Ticks of duration 0 to 5 with a modifier.
uint32_t lengthOf(uint32_t duration, const Modifier& modifier) {
    // Multiplying before dividing keeps 3/2, 7/4 and 2/3 exact whenever the shifted tick count
    // divides by the denominator; otherwise the integer division rounds down.
    return (text::kWholeTicks >> duration) * modifier.numerator / modifier.denominator;
}

/// The logical lines: folds undone (a line break followed by a space or tab continues the
/// line), CR LF or LF line ends.
std::vector<std::string> linesOf(std::string_view input) {
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < input.size(); ++i) {
        const char c = input[i];
        // Skipping the CR of a CR LF pair lets the LF alone end the line, and lets the LF test
        // whether a fold follows.
        if (c == '\r' && i + 1 < input.size() && input[i + 1] == '\n') {
            continue; // the LF ends the line
        }
        if (c == '\n' || c == '\r') {
            // A CR LF followed by a space also reaches this point through the LF, so the writer's
            // kFold is undone here.
            if (i + 1 < input.size() && (input[i + 1] == ' ' || input[i + 1] == '\t')) {
                ++i; // a fold: the line goes on after the space
                continue;
            }
            // Empty lines are kept, so the line numbers in messages count them; a folded line
            // counts once.
            lines.push_back(std::move(line));
            line.clear();
            continue;
        }
        line += c;
    }
    // A last line with no line end is kept only when it is not empty.
    if (!line.empty()) {
        lines.push_back(std::move(line));
    }
    return lines;
}

/// One melody item as read.
struct Item {
    enum class Kind { Note, Rest, Volume, VolumeUp, VolumeDown, RepeatStart, RepeatEnd };
    Kind kind = Kind::Note;
    // Player treats -1 as "keep the octave in force", so an octave carries over from one note to
    // the next.
    int octave = -1; ///< the octave prefix, or -1
    int semitone = 0;
    uint32_t length = 0;
    uint32_t value = 0;       ///< volume; repeat count
    int step = 0;             ///< the volume step after each pass of a repeat
    // This is the index, within the item vector, of the matching RepeatStart or RepeatEnd. read
    // sets it in both directions, and Player follows it from the start.
    std::size_t partner = 0;  ///< the other end of a repeat
    // This is a 1-based count of everything read, including skipped effects and unknown words, so
    // it matches what a person counts in the text.
    std::size_t position = 0; ///< item number in messages
    // Only notes set the token; Player quotes it when the note's key is out of range.
    std::string token;
};

// Reads the MELODY value once, left to right. m_pos is the cursor, m_position numbers the items,
// and every read* helper advances m_pos past what it consumed, even when it fails, so that token()
// can quote the input.
class MelodyReader {
public:
    // Because the text is lowered, "V", "R", note letters and effect words match in any case.
    explicit MelodyReader(std::string_view melody) {
        m_text.reserve(melody.size());
        for (char c : melody) {
            m_text += lower(c);
        }
    }

    bool read(std::vector<Item>& items, std::string& error) {
        // The index of the "(" of the repeat being read, or kNotOpen. (Not an optional: GCC 12
        // takes its value for possibly uninitialized in an optimised build.)
        constexpr std::size_t kNotOpen = static_cast<std::size_t>(-1);
        // Only one repeat can be open at a time, so a single index is enough to pair each "@...)"
        // with its "(".
        std::size_t open = kNotOpen;
        while (m_pos < m_text.size()) {
            if (isSpace(m_text[m_pos])) {
                ++m_pos; // white space only separates items
                continue;
            }
            const std::size_t start = m_pos;
            ++m_position;
            const std::string where = " at item " + std::to_string(m_position);
            const char c = m_text[m_pos];
            Item item;
            item.position = m_position;
            std::string why;
            if (c == kRepeatOpen) {
                ++m_pos;
                // m_pos has already moved past the "(", so the message's token covers it.
                if (open != kNotOpen) {
                    error = errorText("nested repeat \"(\"" + where + " (repeats do not nest)");
                    return false;
                }
                // This is the index the RepeatStart will take once pushed; the matching RepeatEnd
                // writes its own index back into it.
                open = items.size();
                item.kind = Item::Kind::RepeatStart;
                items.push_back(item);
                continue;
            }
            // readRepeatEnd consumes everything up to and including ")", so a ")" seen on its own
            // later is always an error.
            if (c == kRepeatCount) {
                if (open == kNotOpen) {
                    error = errorText("\"@\" outside a repeat" + where);
                    return false;
                }
                if (!readRepeatEnd(item)) {
                    error = errorText("bad repeat end " + token(start) + where +
                                      " (@count, V+ or V-, then \")\")");
                    return false;
                }
                item.partner = open;
                items[open].partner = items.size();
                items.push_back(item);
                open = kNotOpen;
                continue;
            }
            if (c == kRepeatClose) {
                error = errorText(
                    (open != kNotOpen ? "repeat without \"@count\"" : "\")\" without \"(\"") +
                    where);
                return false;
            }
            if (skipEffect()) {
                continue;
            }
            // A 'v' counts as a volume only when a digit, "+" or "-" follows it. Otherwise it
            // falls through to the word rule below, which skips it when it starts a word of two or
            // more letters and reports a bad item when it stands alone.
            if (c == kVolume && m_pos + 1 < m_text.size() &&
                (isDigit(m_text[m_pos + 1]) || m_text[m_pos + 1] == kUp ||
                 m_text[m_pos + 1] == kDown)) {
                if (!readVolume(item)) {
                    error = errorText("bad volume " + token(start) + where + " (V0 to V15)");
                    return false;
                }
                items.push_back(item);
                continue;
            }
            // The same applies to 'r': without a digit after it, it is treated as a letter or a
            // word.
            if (c == kRest && m_pos + 1 < m_text.size() && isDigit(m_text[m_pos + 1])) {
                ++m_pos;
                item.kind = Item::Kind::Rest;
                if (!readLength(item, why)) {
                    error = errorText("bad rest " + token(start) + where + why);
                    return false;
                }
                items.push_back(item);
                continue;
            }
            // A bare letter a to g starts a note only when a digit follows it; "*", "#" and "&"
            // always start one.
            if (c == kOctavePrefix || c == kSharp || c == kFlat || isNoteStart()) {
                if (!readNote(item, why)) {
                    error = errorText("bad note " + token(start) + where + why);
                    return false;
                }
                item.token = m_text.substr(start, m_pos - start);
                items.push_back(item);
                continue;
            }
            // Example: "ledblink" is skipped whole, while a lone "x" falls through to the error
            // below.
            if (isLetter(c)) {
                // An item this reader does not know: a word of two letters or more, passed over.
                while (m_pos < m_text.size() && isLetter(m_text[m_pos])) {
                    ++m_pos;
                }
                if (m_pos - start > 1) {
                    continue;
                }
            }
            // Moving back to start + 1 makes token() quote at least the first character of the
            // unknown item.
            m_pos = start + 1;
            error = errorText("bad item " + token(start) + where);
            return false;
        }
        if (open != kNotOpen) {
            error = errorText("repeat opened at item " + std::to_string(items[open].position) +
                              " is not closed");
            return false;
        }
        return true;
    }

private:
    /// The input from start to the end of the token that failed, for a message.
    std::string token(std::size_t start) const {
        // Example: for "*9c4" readNote stops after "*9". No letter has been seen yet, so the token
        // grows over "c" and "4" and the message quotes "*9c4". The growth stops at
        // kMaxQuotedBytes.
        std::size_t end = std::max(m_pos, start + 1);
        bool letter = false;
        for (std::size_t i = start; i < end; ++i) {
            letter = letter || isLetter(m_text[i]);
        }
        // The rest of the note's shape: digits and marks, and its letter if not yet seen.
        while (end < m_text.size() && end < start + text::kMaxQuotedBytes) {
            const char c = m_text[end];
            if (isDigit(c) || std::string_view(".:;+-").find(c) != std::string_view::npos) {
                ++end;
            } else if (isLetter(c) && !letter) {
                letter = true;
                ++end;
            } else {
                break;
            }
        }
        return quoted(std::string_view(m_text).substr(start, end - start));
    }

    // The caller has already checked that m_pos is inside the text.
    bool isNoteStart() const {
        const char c = m_text[m_pos];
        return c >= 'a' && c <= 'g' && m_pos + 1 < m_text.size() && isDigit(m_text[m_pos + 1]);
    }

    // Matching is by prefix, so "ledonx" consumes "ledon" and leaves "x" to be read as a bad item.
    bool skipEffect() {
        for (std::string_view effect : kEffects) {
            if (std::string_view(m_text).substr(m_pos, effect.size()) == effect) {
                m_pos += effect.size();
                return true;
            }
        }
        return false;
    }

    /// A digit 0 to 5 and an optional modifier, into item.length.
    bool readLength(Item& item, std::string& why) {
        if (m_pos >= m_text.size() || !isDigit(m_text[m_pos])) {
            why = " (no duration)";
            return false;
        }
        const uint32_t duration = static_cast<uint32_t>(m_text[m_pos++] - '0');
        // Exactly one digit is allowed. A run such as "12" is skipped whole, so the message quotes
        // all of it.
        if (duration > kHighDuration || (m_pos < m_text.size() && isDigit(m_text[m_pos]))) {
            m_pos = digitsEnd(m_text, m_pos);
            why = " (durations 0 to 5)";
            return false;
        }
        Modifier modifier = kModifiers[0];
        if (m_pos < m_text.size()) {
            for (const Modifier& m : kModifiers) {
                if (m.mark != '\0' && m_text[m_pos] == m.mark) {
                    modifier = m;
                    ++m_pos;
                    break;
                }
            }
        }
        item.length = lengthOf(duration, modifier);
        return true;
    }

    // With no "*" the octave stays -1. The accidental is simply added to the semitone, so "&c"
    // gives -1 and "#b" gives 12, and Player's key arithmetic moves those into the neighbouring
    // octave.
    bool readNote(Item& item, std::string& why) {
        item.kind = Item::Kind::Note;
        if (m_text[m_pos] == kOctavePrefix) {
            ++m_pos;
            const std::size_t end = digitsEnd(m_text, m_pos);
            const std::optional<uint32_t> octave =
                digitsValue(std::string_view(m_text).substr(m_pos, end - m_pos), kMaxDigits);
            m_pos = end;
            if (!octave || *octave > kHighOctave) {
                why = " (octaves 0 to 8)";
                return false;
            }
            item.octave = static_cast<int>(*octave);
        }
        int accidental = 0;
        if (m_pos < m_text.size() && (m_text[m_pos] == kSharp || m_text[m_pos] == kFlat)) {
            accidental = m_text[m_pos++] == kSharp ? 1 : -1;
        }
        // The offending character is consumed so that the quoted token includes it.
        if (m_pos >= m_text.size() || m_text[m_pos] < 'a' || m_text[m_pos] > 'g') {
            if (m_pos < m_text.size()) {
                ++m_pos;
            }
            why = " (letters c d e f g a b)";
            return false;
        }
        item.semitone = kSemitones[static_cast<std::size_t>(m_text[m_pos++] - 'a')] + accidental;
        return readLength(item, why);
    }

    // read only calls this after checking that a character follows the 'v', so reading
    // m_text[m_pos] after the increment stays in range.
    bool readVolume(Item& item) {
        ++m_pos; // v
        const char c = m_text[m_pos];
        if (c == kUp || c == kDown) {
            ++m_pos;
            item.kind = c == kUp ? Item::Kind::VolumeUp : Item::Kind::VolumeDown;
            return true;
        }
        const std::size_t end = digitsEnd(m_text, m_pos);
        const std::optional<uint32_t> volume =
            digitsValue(std::string_view(m_text).substr(m_pos, end - m_pos), kMaxDigits);
        m_pos = end;
        if (!volume || *volume > kMaxVolume) {
            return false;
        }
        item.kind = Item::Kind::Volume;
        item.value = *volume;
        return true;
    }

    /// "@count", an optional "v+" or "v-", and ")".
    bool readRepeatEnd(Item& item) {
        ++m_pos; // @
        const std::size_t end = digitsEnd(m_text, m_pos);
        const std::optional<uint32_t> count =
            digitsValue(std::string_view(m_text).substr(m_pos, end - m_pos), kMaxDigits);
        m_pos = end;
        if (!count) {
            return false;
        }
        item.kind = Item::Kind::RepeatEnd;
        item.value = *count;
        if (m_pos + 1 < m_text.size() && m_text[m_pos] == kVolume &&
            (m_text[m_pos + 1] == kUp || m_text[m_pos + 1] == kDown)) {
            item.step = m_text[m_pos + 1] == kUp ? 1 : -1;
            m_pos += 2;
        }
        if (m_pos >= m_text.size() || m_text[m_pos] != kRepeatClose) {
            return false;
        }
        ++m_pos;
        return true;
    }

    std::string m_text;
    std::size_t m_pos = 0;
    std::size_t m_position = 0;
};

/// Plays the items out into the tune's notes.
class Player {
public:
    Player(text::Tune& tune, uint32_t volume) : m_tune(tune), m_volume(volume) {}

    // Because read rejects nested repeats, a repeat body holds no repeat marks, and after its
    // passes i jumps to the RepeatEnd.
    bool play(const std::vector<Item>& items, std::string& error) {
        for (std::size_t i = 0; i < items.size(); ++i) {
            const Item& item = items[i];
            if (item.kind != Item::Kind::RepeatStart) {
                if (!playOne(item, error)) {
                    return false;
                }
                continue;
            }
            const std::size_t end = item.partner;
            const Item& close = items[end];
            uint32_t passes = std::max<uint32_t>(close.value, 1); // 0, forever: once
            const bool sounds =
                std::any_of(items.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                            items.begin() + static_cast<std::ptrdiff_t>(end), [](const Item& x) {
                                return x.kind == Item::Kind::Note || x.kind == Item::Kind::Rest;
                            });
            // A body with notes or rests is stopped by the time and note limits in playOne. A body
            // of volume items alone adds no time, so without this cap a count of up to kMaxDigits
            // digits would run that many passes.
            if (!sounds) {
                passes = std::min(passes, kMaxSilentPasses);
            }
            for (uint32_t pass = 0; pass < passes; ++pass) {
                for (std::size_t j = i + 1; j < end; ++j) {
                    if (!playOne(items[j], error)) {
                        return false;
                    }
                }
                // The step is applied after every pass, including the last one, so it also affects
                // what follows the repeat.
                changeVolume(close.step);
            }
            i = end;
        }
        // Rest time after the last note becomes the tune's tail rather than being lost.
        m_tune.tail = m_pendingRest;
        return true;
    }

    std::size_t played() const { return m_played; }

private:
    // The volume saturates at 0 and at kMaxVolume instead of wrapping.
    void changeVolume(int step) {
        if (step > 0 && m_volume < kMaxVolume) {
            ++m_volume;
        } else if (step < 0 && m_volume > 0) {
            --m_volume;
        }
    }

    bool playOne(const Item& item, std::string& error) {
        switch (item.kind) {
        case Item::Kind::Volume:
            m_volume = item.value;
            return true;
        case Item::Kind::VolumeUp:
            changeVolume(1);
            return true;
        case Item::Kind::VolumeDown:
            changeVolume(-1);
            return true;
        case Item::Kind::RepeatStart:
        case Item::Kind::RepeatEnd:
            return true;
        case Item::Kind::Rest:
        case Item::Kind::Note:
            break;
        }
        // Rests are counted and timed too, so a long repeat of silence still meets the length
        // limit. m_time is 64-bit, so the sum cannot wrap before it is checked.
        ++m_played;
        m_time += item.length;
        if (m_time > text::kMaxTuneTicks) {
            error = errorText(std::string(text::kTooLongText) +
                              " once the repeats are played out (at item " +
                              std::to_string(item.position) + ")");
            return false;
        }
        // The check comes before the push, so the tune never holds more than kMaxNotes notes.
        if (item.kind == Item::Kind::Note && m_tune.notes.size() == text::kMaxNotes) {
            error = errorText("more than " + std::to_string(text::kMaxNotes) +
                              " notes once the repeats are played out (at item " +
                              std::to_string(item.position) + ")");
            return false;
        }
        // Consecutive rests add together and are attached to the next note as its rest.
        if (item.kind == Item::Kind::Rest) {
            m_pendingRest += item.length;
            return true;
        }
        if (item.octave >= 0) {
            m_octave = item.octave;
        }
        // Example: "*4c" gives 12 * (4 + 2) + 0 = 72, and "*3#c" gives 61. "#b" at octave 8 gives
        // 132 and is refused by the check below.
        const int key = 12 * (m_octave + 2) + item.semitone;
        if (key < 0 || key > 127) {
            error = errorText("bad note " + quoted(item.token) + " at item " +
                              std::to_string(item.position) + " (beyond MIDI note 127)");
            return false;
        }
        m_tune.notes.push_back(
            {m_pendingRest, item.length, static_cast<uint8_t>(key), velocityOf(m_volume)});
        m_pendingRest = 0;
        return true;
    }

    text::Tune& m_tune;
    uint32_t m_volume;
    // This starting octave must stay equal to State::octave in the writer, so that a first note in
    // it can be written without a prefix.
    int m_octave = static_cast<int>(kDefaultOctave);
    uint32_t m_pendingRest = 0;
    std::size_t m_played = 0;
    uint64_t m_time = 0;
};

// Accepts "V5", "5", "V+" or "V-". The relative forms step from kDefaultVolume, not from any
// earlier value.
std::optional<uint32_t> headerVolume(std::string_view value) {
    if (!value.empty() && upper(value.front()) == 'V') {
        value.remove_prefix(1);
    }
    if (value == "+") {
        return kDefaultVolume + 1;
    }
    if (value == "-") {
        return kDefaultVolume - 1;
    }
    const std::optional<uint32_t> volume = digitsValue(value, kMaxDigits);
    if (!volume || *volume > kMaxVolume) {
        return std::nullopt;
    }
    return volume;
}

// ---- Writing --------------------------------------------------------------------------------

/// How a length is written: duration digit and modifier mark.
struct Written {
    uint32_t duration = 0;
    char mark = '\0';
};

// Maps every tick length that iMelody can write to its duration digit and mark, and is built once.
// When two pairs give the same tick count, the pair met last in the loops wins. writeStyled and
// staccatoTune use count() on this map to test whether a length can be written.
const std::map<uint32_t, Written>& lengths() {
    static const std::map<uint32_t, Written> table = [] {
        std::map<uint32_t, Written> t;
        for (uint32_t d = 0; d <= kHighDuration; ++d) {
            for (const Modifier& m : kModifiers) {
                t[lengthOf(d, m)] = {d, m.mark};
            }
        }
        return t;
    }();
    return table;
}

// Holds the same lengths from largest to smallest; this is the list text::splitRest breaks rests
// into.
const std::vector<uint32_t>& restValues() {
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

// Rests are built with key 0 and volume 0, so two rests of equal length compare equal, which lets
// melodyText find repeated blocks that contain rests.
struct OutItem {
    bool rest = false;
    uint8_t key = 0;
    uint32_t volume = 0;
    uint32_t length = 0;
    bool operator==(const OutItem& other) const {
        return rest == other.rest && key == other.key && volume == other.volume &&
               length == other.length;
    }
};

/// Writing state: the octave in force (-1: none, the next note writes its prefix) and volume.
struct State {
    int octave = static_cast<int>(kDefaultOctave);
    uint32_t volume = kDefaultVolume;
};

// at() throws for a length missing from the table. Callers pass only note lengths that writeStyled
// has checked and rest parts taken from restValues.
void appendLength(std::string& out, uint32_t length) {
    const Written& w = lengths().at(length);
    out += static_cast<char>('0' + w.duration);
    if (w.mark != '\0') {
        out += w.mark;
    }
}

// Rests write no volume and no octave and leave the state as it is. A volume or octave prefix is
// written only when it differs from the state, and state.octave -1 always forces the prefix.
// Example: key 61 in octave 3 writes "*3#c" plus its length.
void render(const OutItem& item, State& state, std::string& out) {
    if (item.rest) {
        out += kRest;
        appendLength(out, item.length);
        return;
    }
    if (item.volume != state.volume) {
        out += 'V';
        out += std::to_string(item.volume);
        state.volume = item.volume;
    }
    const bool below = item.key < kFirstOctaveKey;
    const int octave = below ? kBelowFirstOctave : item.key / 12 - 2;
    if (octave != state.octave) {
        out += kOctavePrefix;
        out += std::to_string(octave);
        state.octave = octave;
    }
    out += below ? kBelowFirstOctaveName : kNoteNames[item.key % 12];
    appendLength(out, item.length);
}

// Advances the state as it renders, so a later call measures a pass as it would be written after
// the earlier one.
std::string renderRange(const std::vector<OutItem>& items, std::size_t from, std::size_t to,
                        State& state) {
    std::string out;
    for (std::size_t i = from; i < to; ++i) {
        render(items[i], state, out);
    }
    return out;
}

/// The melody text, with runs of equal blocks folded where the fold is shorter.
std::string melodyText(const std::vector<OutItem>& items, uint32_t firstVolume) {
    std::string out;
    State state;
    state.volume = firstVolume;
    std::size_t i = 0;
    while (i < items.size()) {
        std::size_t bestLength = 0;
        std::size_t bestPasses = 0;
        std::size_t bestSaving = 0;
        std::string bestText;
        State bestState;
        // At least two whole passes must fit in what remains, and blocks are capped at
        // kMaxRepeatItems.
        const std::size_t longest = std::min(kMaxRepeatItems, (items.size() - i) / 2);
        for (std::size_t length = 1; length <= longest; ++length) {
            // A block is folded only when it writes no volume item: every pass starts at the
            // volume in force. Looked at before the passes are counted: a long run of blocks
            // that change the volume would otherwise be counted again from every item in it.
            const bool oneVolume =
                std::all_of(items.begin() + static_cast<std::ptrdiff_t>(i),
                            items.begin() + static_cast<std::ptrdiff_t>(i + length),
                            [&](const OutItem& x) { return x.rest || x.volume == state.volume; });
            if (!oneVolume) {
                continue;
            }
            std::size_t passes = 1;
            while (i + (passes + 1) * length <= items.size() &&
                   std::equal(items.begin() + static_cast<std::ptrdiff_t>(i),
                              items.begin() + static_cast<std::ptrdiff_t>(i + length),
                              items.begin() + static_cast<std::ptrdiff_t>(i + passes * length))) {
                ++passes;
            }
            if (passes < 2) {
                continue;
            }
            // Unfolded, the first pass starts in the state in force and every later pass in
            // the state the first ends in, which each pass ends in again (its last octave,
            // the one volume): the passes after the first are all written alike.
            State probe = state;
            // Only the sizes are kept here; the text that is actually written is the block
            // rendered below from the entry state.
            const std::size_t firstSize = renderRange(items, i, i + length, probe).size();
            State later = probe;
            const std::size_t plainSize =
                firstSize + (passes - 1) * renderRange(items, i, i + length, later).size();
            // Each pass after the first starts in the octave the block ends in; when that is
            // not the octave it starts in, the block's first note carries its prefix.
            State entry = state;
            if (probe.octave != state.octave) {
                entry.octave = -1;
            }
            State after = entry;
            // Every pass ends in the same state, so the state after one written pass is also the
            // state after the whole fold.
            std::string block = renderRange(items, i, i + length, after);
            const std::string folded = std::string(1, kRepeatOpen) + block + kRepeatCount +
                                       std::to_string(passes) + kRepeatClose;
            // Only a strictly larger saving replaces the best so far, so on a tie the shorter
            // block, which is found first, wins.
            if (folded.size() < plainSize && plainSize - folded.size() > bestSaving) {
                bestSaving = plainSize - folded.size();
                bestLength = length;
                bestPasses = passes;
                bestText = folded;
                bestState = after;
            }
        }
        if (bestLength > 0) {
            out += bestText;
            state = bestState;
            i += bestLength * bestPasses;
        } else {
            render(items[i], state, out);
            ++i;
        }
    }
    return out;
}

/// line folded at kMaxLineBytes, each line ending in CR LF.
void appendLine(std::string& out, std::string_view line) {
    std::size_t room = kMaxLineBytes;
    while (line.size() > room) {
        out += line.substr(0, room);
        out += kFold;
        line.remove_prefix(room);
        room = kMaxLineBytes - 1; // the space of the fold
    }
    out += line;
    out += kLineEnd;
}

} // namespace

// Adding kMaxVolume / 2 makes the division round to nearest. Volume 0 would give 0 and is raised
// to 1, and volumes above kMaxVolume are clamped.
uint8_t velocityOf(uint32_t volume) {
    const uint32_t v = std::min(volume, kMaxVolume);
    return static_cast<uint8_t>(std::max<uint32_t>(1, (v * 127 + kMaxVolume / 2) / kMaxVolume));
}

// Adding 63 rounds to nearest on the way back: velocity 0 gives 0 and velocity 127 gives
// kMaxVolume.
uint32_t volumeOf(uint8_t velocity) {
    return std::min<uint32_t>(kMaxVolume, (uint32_t{velocity} * kMaxVolume + 63) / 127);
}

// The tune is reset and given the default bpm first, so fields missing from the file leave
// defaults rather than old values. Field names and BEGIN/END are matched in any case after
// trimming. Line numbers in messages are 1-based logical lines.
bool parse(std::string_view input, text::Tune& tune, std::string& error) {
    tune = text::Tune{};
    tune.bpm = kDefaultBpm;
    input = text::withoutByteOrderMark(input);
    if (const std::size_t at = text::firstBinaryByte(input); at != std::string_view::npos) {
        error = errorText("not iMelody text (byte " + quoted(input.substr(at, 1)) + " at offset " +
                          std::to_string(at) + ")");
        return false;
    }
    const std::vector<std::string> lines = linesOf(input);
    std::size_t first = 0;
    while (first < lines.size() && trimmed(lines[first]).empty()) {
        ++first;
    }
    if (first == lines.size()) {
        error = errorText("empty file; an iMelody file starts with BEGIN:IMELODY");
        return false;
    }
    if (toUpper(trimmed(lines[first])) != kBegin) {
        error = errorText("not an iMelody file: line " + std::to_string(first + 1) + " is " +
                          quoted(trimmed(lines[first])) + ", not BEGIN:IMELODY");
        return false;
    }
    uint32_t volume = kDefaultVolume;
    bool staccato = false;
    std::optional<std::string> melody;
    std::size_t melodyLine = 0;
    for (std::size_t n = first + 1; n < lines.size(); ++n) {
        const std::string_view line = trimmed(lines[n]);
        const std::string where = " at line " + std::to_string(n + 1);
        if (line.empty()) {
            continue;
        }
        // Lines after END:IMELODY are ignored, and a file with no END line is read to its end.
        if (toUpper(line) == kEnd) {
            break;
        }
        // The line is split at the first colon only, so values such as NAME may themselves contain
        // colons.
        const std::size_t colon = line.find(kFieldSeparator);
        if (colon == std::string_view::npos) {
            error = errorText("bad line " + quoted(line) + where + " (FIELD:value)");
            return false;
        }
        const std::string field = toUpper(trimmed(line.substr(0, colon)));
        const std::string_view value = trimmed(line.substr(colon + 1));
        if (field == kFieldBeat) {
            const std::optional<uint32_t> beat = digitsValue(value, kMaxDigits);
            if (!beat || *beat < kMinBpm || *beat > kMaxBpm) {
                error = errorText("bad beat " + quoted(line) + where + " (25 to 900)");
                return false;
            }
            tune.bpm = *beat;
        } else if (field == kFieldStyle) {
            const std::string style = toUpper(value);
            if (std::find(kStyles.begin(), kStyles.end(), style) == kStyles.end()) {
                error = errorText("bad style " + quoted(line) + where + " (S0, S1 or S2)");
                return false;
            }
            staccato = style == kStaccato;
        } else if (field == kFieldVolume) {
            const std::optional<uint32_t> v = headerVolume(value);
            if (!v) {
                error = errorText("bad volume " + quoted(line) + where + " (V0 to V15)");
                return false;
            }
            volume = *v;
        } else if (field == kFieldName) {
            if (value.size() > text::kMaxNameBytes) {
                error = errorText("name of " + std::to_string(value.size()) + " bytes" + where +
                                  " (at most " + std::to_string(text::kMaxNameBytes) + ")");
                return false;
            }
            tune.name = value;
        } else if (field == kFieldMelody) {
            if (melody) {
                error = errorText("a second MELODY" + where + " (one melody per file)");
                return false;
            }
            melody = std::string(value);
            melodyLine = n + 1;
        }
        // VERSION, FORMAT, COMPOSER, COPYRIGHT and unknown fields change nothing played.
    }
    if (!melody) {
        error = errorText("no MELODY line");
        return false;
    }
    std::vector<Item> items;
    MelodyReader reader(*melody);
    if (!reader.read(items, error)) {
        // The reader's message gives an item number, so the logical line of the MELODY is added to
        // locate it.
        error += " of the MELODY at line " + std::to_string(melodyLine);
        return false;
    }
    Player player(tune, volume);
    if (!player.play(items, error)) {
        return false;
    }
    // player.played() counts rests as well, which separates a melody of rests alone from one that
    // is empty.
    if (tune.notes.empty()) {
        error = errorText(player.played() > 0 ? "only rests; the melody has no note to play"
                                              : "no notes; the melody is empty");
        return false;
    }
    // Example: a note of 5 ticks sounds for 2 ticks, and the other 3 ticks are added to the next
    // note's rest, or to the tail after the last note.
    if (staccato) {
        // Half of each note sounds, the other half is silence before the next.
        for (std::size_t i = 0; i < tune.notes.size(); ++i) {
            text::TuneNote& note = tune.notes[i];
            const uint32_t silence = note.length - note.length / 2;
            note.length /= 2;
            uint32_t& next = i + 1 < tune.notes.size() ? tune.notes[i + 1].rest : tune.tail;
            next += silence;
        }
    }
    return true;
}

/// The tune as written with STYLE:S2, when it reads as one: every note sounds half of a length
/// iMelody writes (the first half, rounded down) and the silence after it holds the rest.
std::optional<text::Tune> staccatoTune(const text::Tune& tune) {
    text::Tune whole = tune;
    for (std::size_t i = 0; i < whole.notes.size(); ++i) {
        text::TuneNote& note = whole.notes[i];
        uint32_t& next = i + 1 < whole.notes.size() ? whole.notes[i + 1].rest : whole.tail;
        bool found = false;
        for (const uint32_t length : {2 * note.length, 2 * note.length + 1}) {
            const uint32_t silence = length - note.length;
            if (lengths().count(length) != 0 && next >= silence) {
                note.length = length;
                next -= silence;
                found = true;
                break;
            }
        }
        if (!found) {
            return std::nullopt;
        }
    }
    return whole;
}

// Builds the OutItems first: each note's preceding rest, split into writable parts, then the note
// itself, with refusal on an unwritable length or a key below kLowKey. Only after every check
// passes does it clear out and write the header lines and the melody, so on failure out is left as
// it was.
bool writeStyled(const text::Tune& tune, std::string_view style, std::string& out,
                 std::string& error) {
    std::vector<OutItem> items;
    items.reserve(tune.notes.size() * 2);
    std::vector<uint32_t> parts;
    const auto addRest = [&](uint32_t ticks) {
        // parts is reused between calls; when text::splitRest cannot express the ticks with
        // restValues, nothing is added.
        if (!text::splitRest(ticks, restValues(), parts)) {
            return false;
        }
        for (uint32_t part : parts) {
            items.push_back({true, 0, 0, part});
        }
        return true;
    };
    for (std::size_t i = 0; i < tune.notes.size(); ++i) {
        const text::TuneNote& note = tune.notes[i];
        if (!addRest(note.rest)) {
            error = text::restError(i, note.rest, "iMelody", "rests");
            return false;
        }
        if (lengths().count(note.length) == 0) {
            error = text::lengthError(i, note.length, kLengthRule);
            return false;
        }
        if (note.key < kLowKey) {
            error = text::keyError(i, note.key,
                                   "iMelody holds MIDI " + std::to_string(kLowKey) + " to " +
                                       std::to_string(kHighKey));
            return false;
        }
        items.push_back({false, note.key, volumeOf(note.velocity), note.length});
    }
    // Silence after the last note is kept where rests can say it, and dropped otherwise.
    const std::size_t beforeTail = items.size();
    if (!addRest(tune.tail)) {
        // A failed split of the tail may have pushed nothing, but resizing back to the earlier
        // size keeps the items exactly as they were before it either way.
        items.resize(beforeTail);
    }
    // The first note's volume goes into the VOLUME header, and melodyText starts from the same
    // value, so the first note needs no V item.
    const uint32_t firstVolume =
        tune.notes.empty() ? kDefaultVolume : volumeOf(tune.notes.front().velocity);

    out.clear();
    appendLine(out, kBegin);
    appendLine(out, kHeaderVersion);
    appendLine(out, kHeaderFormat);
    // A NAME line is written only when text::cleanName leaves something.
    const std::string name = text::cleanName(tune.name, "");
    if (!name.empty()) {
        appendLine(out, std::string(kFieldName) + kFieldSeparator + name);
    }
    appendLine(out, std::string(kFieldBeat) + kFieldSeparator + std::to_string(tune.bpm));
    appendLine(out, style);
    appendLine(out,
               std::string(kFieldVolume) + kFieldSeparator + "V" + std::to_string(firstVolume));
    appendLine(out, std::string(kFieldMelody) + kFieldSeparator + melodyText(items, firstVolume));
    appendLine(out, kEnd);
    return true;
}

// On a successful staccato fallback the plain attempt's error is cleared. When both attempts fail,
// the error from the plain attempt is the one returned and staccatoError is dropped.
bool write(const text::Tune& tune, std::string& out, std::string& error) {
    if (writeStyled(tune, kHeaderStyle, out, error)) {
        return true;
    }
    // Notes too short for iMelody may be the sounding halves of staccato notes (what the
    // reader makes of STYLE:S2): written so, the file reads back to the same melody.
    std::string staccatoError;
    const std::optional<text::Tune> whole = staccatoTune(tune);
    if (whole && writeStyled(*whole, kHeaderStaccato, out, staccatoError)) {
        error.clear();
        return true;
    }
    return false;
}

// All byte and Song handling is done by text::decodeText; this format supplies only parse.
int32_t decode(const uint8_t* data, uint32_t size, const char* name, Song** song, char** message) {
    return text::decodeText(parse, data, size, name, song, message);
}

int32_t encode(const Song* song, uint8_t*** buffers, uint32_t** sizes, uint32_t* count,
               char** message) {
    // Key and tempo limits go to text::encodeText through rules; write then only needs to check
    // what is specific to iMelody.
    const text::VoiceRules rules{"iMelody", kLowKey, kHighKey, kMinBpm, kMaxBpm};
    return text::encodeText(rules, write, song, buffers, sizes, count, message);
}

// Built once. The shortest length it states is kWholeTicks >> kHighDuration and the longest is
// kWholeTicks, the same bounds that lengths() covers.
const TbCoderProfile* profile() {
    static const TbCoderProfile kProfile = {
        sizeof(TbCoderProfile),
        1,
        TB_KEEPS_TITLE,
        {kLowKey, kHighKey},
        {kLowKey, kHighKey},
        TB_LENGTH_PLAIN | TB_LENGTH_DOTTED | TB_LENGTH_DOUBLE_DOTTED | TB_LENGTH_TRIPLET,
        0,
        text::kWholeTicks >> kHighDuration,
        text::kWholeTicks,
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

} // namespace tonebridge::imelody
