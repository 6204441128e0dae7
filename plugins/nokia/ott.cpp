/*
 * Reads and writes a bit-packed Nokia ringtone stream and converts it to and from a text::Tune. On
 * reading, parseWith checks the leading command-length and walks the commands. It skips each
 * programming command by byte-aligning, and it accepts exactly one sound command of the basic song
 * type. SongReader then reads the title and patterns and plays every loop pass out into notes,
 * rests and a tail, after which a zero command-end byte must follow. On writing, the Tune becomes
 * a flat list of tempo, style, pause, volume, scale and note instructions, which BitWriter packs
 * into one unlooped pattern and checks against kSmsBudget. decode, decodeRng and encode tie both
 * directions to the Song API through the text helpers.
 */
#include "ott.h"

#include "imelody.h"

#include "tonebridge/plugin_support.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <new>
#include <vector>

namespace tonebridge::ott {

namespace {

using text::errorText;

// Field widths and codes of the bitstream.
constexpr unsigned kCommandLengthBits = 8;
constexpr unsigned kCommandBits = 7;
// Both codes are compared with the 7-bit id read after the command-length; parseRng finds the same
// id as the top seven bits of the second byte, because the command-length fills the first byte.
constexpr uint32_t kProgrammingCommand = 0x25; // 0100101
constexpr uint32_t kSoundCommand = 0x1D;       // 0011101
constexpr unsigned kSongTypeBits = 3;
constexpr uint32_t kBasicSong = 1;
constexpr unsigned kTitleLengthBits = 4;
constexpr unsigned kCharBits = 8;
constexpr unsigned kPatternCountBits = 8;
constexpr unsigned kPatternHeaderBits = 3;
constexpr uint32_t kPatternHeader = 0;
constexpr unsigned kPatternIdBits = 2;
constexpr unsigned kLoopBits = 4;
// The reader plays a pattern with this loop value once, just as it plays loop 0.
constexpr uint32_t kLoopForever = 15;
constexpr unsigned kInstructionCountBits = 8;
constexpr unsigned kInstructionBits = 3;
constexpr unsigned kNoteBits = 4;
constexpr unsigned kDurationBits = 3;
constexpr unsigned kSpecifierBits = 2;
constexpr unsigned kScaleBits = 2;
constexpr unsigned kStyleBits = 2;
constexpr unsigned kTempoBits = 5;
constexpr unsigned kVolumeBits = 4;
constexpr unsigned kEndBits = 8;
constexpr unsigned kOctetBits = 8;
// The instruction count is an 8-bit field, so write rejects any list longer than this.
constexpr uint32_t kMaxInstructions = 255;
/// Command-lengths a .rng file of this format starts with (usually 2), not the larger numbers
/// the first byte of other makers' files holds.
constexpr uint32_t kMinRngCommands = 1;
constexpr uint32_t kMaxRngCommands = 15;

// Instructions are 3-bit codes; readFields reports 0, 6 and 7 as unknown.
enum Instruction : uint32_t { kNote = 1, kScale = 2, kStyle = 3, kTempo = 4, kVolume = 5 };
// kPause is a note value, not an instruction: value 0 is a pause, and values 1 to 12 are the
// semitones of one scale.
constexpr uint32_t kPause = 0;
constexpr uint32_t kHighNoteValue = 12;
constexpr uint32_t kShortestDuration = 5; // thirty-second
constexpr uint32_t kStyleNatural = 0;
constexpr uint32_t kHighStyle = 2;
// SongReader::play builds a key as kLowKey + 12 * scale + (value - 1), and write splits keys the
// same way in reverse.
constexpr uint32_t kSemitones = 12;

/// Length of a note of duration d (0 whole .. 5 thirty-second) and specifier s (plain,
/// dotted, double-dotted, two thirds), in ticks at text::kDivision.
uint32_t ticksOf(uint32_t d, uint32_t s) {
    // Each duration step halves the whole note: d = 3 gives W >> 3 = W/8, and specifier 1 makes
    // that W/8 * 3 / 2. The divisions truncate whenever plain is not divisible by the divisor. The
    // specifier field has 2 bits, so default only ever meets 0.
    const uint32_t plain = text::kWholeTicks >> d;
    switch (s) {
    case 1:
        return plain * 3 / 2;
    case 2:
        return plain * 7 / 4;
    case 3:
        return plain * 2 / 3;
    default:
        return plain;
    }
}

// Appended to error texts so that the reader's messages point into the bitstream.
std::string bitText(uint64_t bit) {
    return " at bit " + std::to_string(bit);
}

// Walks the data as a bit sequence, most significant bit of each byte first; m_pos counts bits
// from the start.
class BitReader {
public:
    explicit BitReader(std::string_view data) : m_data(data) {}

    /// The next bits, most significant first; false when the data ends first.
    bool read(unsigned bits, uint32_t& value) {
        // Checked before any bit is taken, so a failed read leaves both m_pos and value untouched;
        // the 64-bit product cannot overflow.
        if (m_pos + bits > uint64_t{m_data.size()} * kOctetBits) {
            return false;
        }
        value = 0;
        for (unsigned i = 0; i < bits; ++i, ++m_pos) {
            const auto byte = static_cast<uint8_t>(m_data[m_pos / kOctetBits]);
            // Example: with byte 0xA0 at m_pos 0, reading 3 bits shifts in 1, 0, 1 and gives 5.
            value = (value << 1) | ((byte >> (kOctetBits - 1 - m_pos % kOctetBits)) & 1u);
        }
        return true;
    }
    // Rounds up to the next byte boundary, for example 13 to 16, while 16 stays 16.
    void align() { m_pos = (m_pos + kOctetBits - 1) / kOctetBits * kOctetBits; }
    uint64_t pos() const { return m_pos; }

private:
    std::string_view m_data;
    uint64_t m_pos = 0;
};

// Each byte at or above 0x80 becomes two UTF-8 bytes: 0xE9 gives 0xC0|3 = 0xC3, then 0x80|0x29 =
// 0xA9.
std::string latin1ToUtf8(std::string_view in) {
    std::string out;
    for (char c : in) {
        const auto u = static_cast<uint8_t>(c);
        if (u < 0x80) {
            out += c;
        } else {
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return out;
}

/// name in ISO 8859-1, at most kMaxTitleBytes characters: characters beyond it become '?', a
/// byte that starts no UTF-8 sequence is taken as it is.
std::string titleOf(std::string_view name) {
    std::string out;
    // Stops once kMaxTitleBytes output bytes exist; every character, whether kept or replaced by
    // '?', adds exactly one byte.
    for (std::size_t i = 0; i < name.size() && out.size() < kMaxTitleBytes; ++i) {
        const auto u = static_cast<uint8_t>(name[i]);
        if (u < 0x80) {
            out += static_cast<char>(u);
            continue;
        }
        // The lead byte sets how many continuation bytes should follow. Bytes 0x80 to 0xBF and
        // 0xF8 and above leave extra at 0, so they are copied as they are.
        std::size_t extra = 0;
        if ((u & 0xE0) == 0xC0) {
            extra = 1;
        } else if ((u & 0xF0) == 0xE0) {
            extra = 2;
        } else if ((u & 0xF8) == 0xF0) {
            extra = 3;
        }
        // A sequence counts only when all its continuation bytes lie inside name and have the form
        // 10xxxxxx.
        bool sequence = extra > 0 && i + extra < name.size();
        for (std::size_t k = 1; sequence && k <= extra; ++k) {
            sequence = (static_cast<uint8_t>(name[i + k]) & 0xC0) == 0x80;
        }
        if (!sequence) {
            out += static_cast<char>(u);
            continue;
        }
        // Only two-byte sequences can yield a Latin-1 character: 0xC3 0xA9 gives (3 << 6) | 0x29 =
        // 0xE9. Three- and four-byte sequences, and two-byte sequences at 0x100 or above, become
        // '?'.
        const uint32_t code = ((u & 0x1Fu) << 6) | (static_cast<uint8_t>(name[i + 1]) & 0x3Fu);
        out += extra == 1 && code < 0x100 ? static_cast<char>(code) : '?';
        i += extra;
    }
    return out;
}

/// Reads the song of a sound command and plays its patterns out into tune.
class SongReader {
public:
    // Keeps references to both, so bits and tune must outlive the reader. Scale, volume, pending
    // rest and time persist across patterns, so a setting made in one pattern carries into the
    // next.
    SongReader(BitReader& bits, text::Tune& tune) : m_bits(bits), m_tune(tune) {}

    // The title is a 4-bit length followed by that many 8-bit Latin-1 characters, stored in the
    // tune as UTF-8.
    bool read(std::string& error) {
        uint32_t titleLength = 0;
        if (!need(kTitleLengthBits, titleLength, "the title length", error)) {
            return false;
        }
        std::string title;
        for (uint32_t i = 0; i < titleLength; ++i) {
            uint32_t c = 0;
            if (!need(kCharBits, c, "the title", error)) {
                return false;
            }
            title += static_cast<char>(c);
        }
        m_tune.name = latin1ToUtf8(title);
        uint32_t patterns = 0;
        if (!need(kPatternCountBits, patterns, "the pattern count", error)) {
            return false;
        }
        // Patterns are read and played one at a time, in order; p is 1-based so that messages read
        // naturally.
        for (uint32_t p = 1; p <= patterns; ++p) {
            if (!readPattern(p, patterns, error)) {
                return false;
            }
        }
        // Pauses that no note follows become the tune's tail rather than any note's rest.
        m_tune.tail = m_pendingRest;
        // A song holding only pauses and settings is refused.
        if (m_tune.notes.empty()) {
            error = errorText("no note to play in the song" + bitText(m_bits.pos()));
            return false;
        }
        return true;
    }

private:
    // One decoded instruction, kept so that loop passes replay it without rereading bits. bit is
    // where its kind starts, for messages, and length is set only for notes.
    struct Item {
        uint32_t kind = 0;
        uint32_t value = 0;
        uint32_t length = 0;
        uint64_t bit = 0;
    };

    // Because a failed read does not move the position, the reported bit is where the cut-off
    // field begins.
    bool need(unsigned width, uint32_t& value, const char* what, std::string& error) {
        if (!m_bits.read(width, value)) {
            error = errorText(std::string("cut off in ") + what + bitText(m_bits.pos()));
            return false;
        }
        return true;
    }

    bool readPattern(uint32_t index, uint32_t count, std::string& error) {
        const std::string which =
            "pattern " + std::to_string(index) + " of " + std::to_string(count);
        const std::string header = "the header of " + which;
        // Taken before the header is read, so a bad header is reported at the start of the
        // pattern.
        const uint64_t at = m_bits.pos();
        uint32_t id = 0;
        uint32_t patternId = 0;
        uint32_t loop = 0;
        uint32_t instructions = 0;
        if (!need(kPatternHeaderBits, id, header.c_str(), error) ||
            !need(kPatternIdBits, patternId, header.c_str(), error) ||
            !need(kLoopBits, loop, header.c_str(), error) ||
            !need(kInstructionCountBits, instructions, header.c_str(), error)) {
            return false;
        }
        if (id != kPatternHeader) {
            error = errorText("no pattern header" + bitText(at) + " (" + which + ")");
            return false;
        }
        std::vector<Item> items;
        // The count has 8 bits, so this reserves at most 255 items.
        items.reserve(instructions);
        const std::string in = "an instruction of " + which;
        for (uint32_t i = 0; i < instructions; ++i) {
            Item item;
            item.bit = m_bits.pos();
            if (!need(kInstructionBits, item.kind, in.c_str(), error) ||
                !readFields(item, in.c_str(), error)) {
                return false;
            }
            items.push_back(item);
        }
        // Example: loop 2 gives 3 passes. Every pass goes through play, so the tick and note
        // limits apply to the played-out result.
        const uint32_t passes = loop == 0 || loop == kLoopForever ? 1 : loop + 1;
        for (uint32_t pass = 0; pass < passes; ++pass) {
            for (const Item& item : items) {
                if (!play(item, error)) {
                    return false;
                }
            }
        }
        return true;
    }

    // Reads the fields that follow a kind: a note has a 4-bit value, a 3-bit duration and a 2-bit
    // specifier. Values 13 to 15 and durations 6 and 7 are rejected, while every specifier is
    // accepted.
    bool readFields(Item& item, const char* in, std::string& error) {
        switch (item.kind) {
        case kNote: {
            uint32_t duration = 0;
            uint32_t specifier = 0;
            if (!need(kNoteBits, item.value, in, error) ||
                !need(kDurationBits, duration, in, error) ||
                !need(kSpecifierBits, specifier, in, error)) {
                return false;
            }
            if (item.value > kHighNoteValue) {
                error = errorText("note value " + std::to_string(item.value) + bitText(item.bit) +
                                  " (0 pause, 1 C to 12 B)");
                return false;
            }
            if (duration > kShortestDuration) {
                error = errorText("duration " + std::to_string(duration) + bitText(item.bit) +
                                  " (0 whole to 5 thirty-second)");
                return false;
            }
            item.length = ticksOf(duration, specifier);
            return true;
        }
        // All four 2-bit scale values are accepted.
        case kScale:
            return need(kScaleBits, item.value, in, error);
        case kStyle:
            if (!need(kStyleBits, item.value, in, error)) {
                return false;
            }
            if (item.value > kHighStyle) {
                error = errorText("style " + std::to_string(item.value) + bitText(item.bit) +
                                  " (0 natural, 1 continuous, 2 staccato)");
                return false;
            }
            return true;
        case kTempo:
            return need(kTempoBits, item.value, in, error);
        case kVolume:
            return need(kVolumeBits, item.value, in, error);
        default:
            error = errorText("unknown instruction " + std::to_string(item.kind) +
                              bitText(item.bit) + " (1 note to 5 volume)");
            return false;
        }
    }

    // Settings only change the state used by later notes. Notes advance time, and pauses add to
    // the pending rest, which the next real note takes as its rest.
    bool play(const Item& item, std::string& error) {
        switch (item.kind) {
        case kScale:
            m_scale = item.value;
            return true;
        case kVolume:
            m_volume = item.value;
            return true;
        case kTempo: {
            const uint32_t bpm = kTempos[item.value];
            // Before the first note a later tempo overwrites an earlier one; after that, only a
            // repeat of the same bpm passes.
            if (!m_tune.notes.empty() && bpm != m_tune.bpm) {
                error = errorText("a second tempo (" + std::to_string(bpm) + " after " +
                                  std::to_string(m_tune.bpm) + " bpm)" + bitText(item.bit) +
                                  "; one tempo per ringtone is read");
                return false;
            }
            m_tune.bpm = bpm;
            return true;
        }
        case kNote:
            break;
        default:
            return true; // style: the gaps between notes, not their lengths
        }
        // Counted in 64 bits over notes and pauses together, so long loops cannot wrap before the
        // kMaxTuneTicks check.
        m_time += item.length;
        if (m_time > text::kMaxTuneTicks) {
            error = errorText(std::string(text::kTooLongText) + " once the loops are played out" +
                              bitText(item.bit));
            return false;
        }
        // Consecutive pauses add up into one rest.
        if (item.value == kPause) {
            m_pendingRest += item.length;
            return true;
        }
        // Checked before the push, so the tune never holds more than kMaxNotes notes.
        if (m_tune.notes.size() == text::kMaxNotes) {
            error = errorText("more than " + std::to_string(text::kMaxNotes) +
                              " notes once the loops are played out" + bitText(item.bit));
            return false;
        }
        // Example: scale 1 and value 3 give kLowKey + 12 + 2. The velocity comes from whichever
        // volume was last set.
        const auto key = static_cast<uint8_t>(kLowKey + kSemitones * m_scale + (item.value - 1));
        m_tune.notes.push_back({m_pendingRest, item.length, key, imelody::velocityOf(m_volume)});
        m_pendingRest = 0;
        return true;
    }

    BitReader& m_bits;
    text::Tune& m_tune;
    // The defaults hold until a scale or volume instruction changes them.
    uint32_t m_scale = kDefaultScale;
    uint32_t m_volume = kDefaultVolume;
    uint32_t m_pendingRest = 0;
    uint64_t m_time = 0;
};

// ---- Writing --------------------------------------------------------------------------------

class BitWriter {
public:
    // Writes the low bits of value, most significant first. A zero byte is appended whenever m_pos
    // reaches a byte boundary, so padding bits are always 0. Example: put(5, 3) into an empty
    // writer yields 0xA0.
    void put(uint32_t value, unsigned bits) {
        for (unsigned i = bits; i-- > 0; ++m_pos) {
            if (m_pos % kOctetBits == 0) {
                m_out += '\0';
            }
            if ((value >> i) & 1u) {
                m_out.back() = static_cast<char>(static_cast<uint8_t>(m_out.back()) |
                                                 (1u << (kOctetBits - 1 - m_pos % kOctetBits)));
            }
        }
    }
    // Only moves the position; the byte it completes already exists, and the next put starts a
    // fresh one.
    void align() { m_pos = (m_pos + kOctetBits - 1) / kOctetBits * kOctetBits; }
    // Moves the output out, so the writer serves one stream.
    std::string take() { return std::move(m_out); }

private:
    std::string m_out;
    uint64_t m_pos = 0;
};

// The duration code (0 to 5) and specifier (0 to 3) that produce one tick length.
struct Written {
    uint32_t duration = 0;
    uint32_t specifier = 0;
};

/// Every length a note or pause can have, by ticks.
const std::map<uint32_t, Written>& lengths() {
    // Built once from all 24 duration and specifier pairs. When two pairs give the same ticks,
    // emplace keeps the first one met, the one with the lower d and then the lower s.
    static const std::map<uint32_t, Written> table = [] {
        std::map<uint32_t, Written> t;
        for (uint32_t d = 0; d <= kShortestDuration; ++d) {
            for (uint32_t s = 0; s < 4; ++s) {
                t.emplace(ticksOf(d, s), Written{d, s});
            }
        }
        return t;
    }();
    return table;
}

/// Silences up to this many ticks are split by the table below; longer ones first lose whole
/// notes.
constexpr uint32_t kSplitTableTicks = 4 * text::kWholeTicks;

/// For each silence up to kSplitTableTicks, the first pause of its split into the fewest pauses
/// (plain and dotted values preferred over two-thirds ones), 0 when none adds up to it. Taking
/// the largest value first fails where a two-thirds value overshoots: 660 ticks are a
/// double-dotted eighth and an eighth, not a two-thirds half and 20 ticks.
const std::vector<uint32_t>& splitTable() {
    // Values run plain, dotted, double-dotted and then two-thirds, each from whole to
    // thirty-second. The strict < keeps the earlier value among equally short splits, which is how
    // plain and dotted values win.
    static const std::vector<uint32_t> table = [] {
        std::vector<uint32_t> values;
        for (uint32_t s : {0u, 1u, 2u, 3u}) {
            for (uint32_t d = 0; d <= kShortestDuration; ++d) {
                values.push_back(ticksOf(d, s));
            }
        }
        // count[t] is the fewest pauses that sum exactly to t, with UINT32_MAX meaning none do.
        // first[t] is one value of such a split and stays 0 when t cannot be reached.
        std::vector<uint32_t> count(kSplitTableTicks + 1, UINT32_MAX);
        std::vector<uint32_t> first(kSplitTableTicks + 1, 0);
        count[0] = 0;
        for (uint32_t t = 1; t <= kSplitTableTicks; ++t) {
            for (uint32_t v : values) {
                if (v <= t && count[t - v] != UINT32_MAX && count[t - v] + 1 < count[t]) {
                    count[t] = count[t - v] + 1;
                    first[t] = v;
                }
            }
        }
        return first;
    }();
    return table;
}

struct Out {
    uint32_t kind = 0;
    uint32_t value = 0;
    Written length;
};

// Turns a silence into pause instructions. Whole notes are peeled off until at most
// kSplitTableTicks remain; example: 5W + x loses one whole note, and the rest follows the first[]
// chain. Parts are collected before anything is appended, so a failure leaves out unchanged. Zero
// ticks add nothing and succeed.
bool addPauses(uint32_t ticks, std::vector<Out>& out) {
    std::vector<uint32_t> parts;
    while (ticks > kSplitTableTicks) {
        parts.push_back(text::kWholeTicks);
        ticks -= text::kWholeTicks;
    }
    const std::vector<uint32_t>& first = splitTable();
    for (; ticks > 0; ticks -= first[ticks]) {
        if (first[ticks] == 0) {
            return false;
        }
        parts.push_back(first[ticks]);
    }
    // Longest pauses come first.
    std::sort(parts.begin(), parts.end(), std::greater<>());
    for (uint32_t part : parts) {
        out.push_back({kNote, kPause, lengths().at(part)});
    }
    return true;
}

// Linear search for the closest tempo. On a tie the lower index is kept, because the comparison is
// strict.
uint32_t nearestTempoIndex(uint32_t bpm) {
    uint32_t best = 0;
    for (uint32_t i = 1; i < kTempos.size(); ++i) {
        const auto distance = [bpm](uint32_t t) { return t > bpm ? t - bpm : bpm - t; };
        if (distance(kTempos[i]) < distance(kTempos[best])) {
            best = i;
        }
    }
    return best;
}

bool parseWith(std::string_view input, text::Tune& tune, std::string& error) {
    // The default tempo applies to songs that carry no tempo instruction.
    tune = text::Tune{};
    tune.bpm = kTempos[kDefaultTempoIndex];
    if (input.empty()) {
        error = errorText("empty file; a Nokia ringtone starts with its command-length");
        return false;
    }
    BitReader bits(input);
    uint32_t commands = 0;
    // The input is not empty, so this 8-bit read cannot fail.
    bits.read(kCommandLengthBits, commands);
    if (commands == 0) {
        error = errorText("command-length 0" + bitText(0) + "; the ringtone holds no command");
        return false;
    }
    bool sound = false;
    for (uint32_t c = 1; c <= commands; ++c) {
        const uint64_t at = bits.pos();
        uint32_t id = 0;
        if (!bits.read(kCommandBits, id)) {
            error = errorText("cut off in command " + std::to_string(c) + " of " +
                              std::to_string(commands) + bitText(bits.pos()));
            return false;
        }
        // A programming command carries nothing more to read here; any number of them are skipped
        // up to the next byte.
        if (id == kProgrammingCommand) {
            bits.align();
            continue;
        }
        // Both an unknown id and a second sound command end the parse.
        if (id != kSoundCommand || sound) {
            error = errorText((id == kSoundCommand ? std::string("a second sound command")
                                                   : "unknown command " + std::to_string(id)) +
                              bitText(at) + " (command " + std::to_string(c) + " of " +
                              std::to_string(commands) + ")");
            return false;
        }
        sound = true;
        uint32_t type = 0;
        if (!bits.read(kSongTypeBits, type)) {
            error = errorText("cut off in the song type" + bitText(bits.pos()));
            return false;
        }
        if (type != kBasicSong) {
            // The type field starts just after the 7-bit command id.
            error = errorText("song type " + std::to_string(type) + bitText(at + kCommandBits) +
                              "; only basic songs (1) are read");
            return false;
        }
        SongReader reader(bits, tune);
        if (!reader.read(error)) {
            return false;
        }
    }
    if (!sound) {
        error = errorText("no sound command; the ringtone holds no song");
        return false;
    }
    // After the last command the stream must reach a byte boundary and hold a zero byte; anything
    // after that byte is not read.
    bits.align();
    const uint64_t at = bits.pos();
    uint32_t end = 0;
    if (!bits.read(kEndBits, end)) {
        error = errorText("cut off before the command-end" + bitText(at));
        return false;
    }
    if (end != 0) {
        error = errorText("command-end " + std::to_string(end) + bitText(at) + " (0)");
        return false;
    }
    return true;
}

} // namespace

// Built once on first use, describing what the reader and writer accept: one voice, keys kLowKey
// to kHighKey, lengths from a thirty-second to a whole, the kTempos values, the title limit and
// the SMS budget.
const TbCoderProfile& profile() {
    static const TbCoderProfile kProfile = [] {
        TbCoderProfile p{};
        p.size = sizeof(TbCoderProfile);
        p.maxVoices = 1;
        p.keeps = TB_KEEPS_VOLUME | TB_KEEPS_TITLE;
        p.soloKeys = {kLowKey, kHighKey};
        p.voiceKeys = {kLowKey, kHighKey};
        p.lengthKinds =
            TB_LENGTH_PLAIN | TB_LENGTH_DOTTED | TB_LENGTH_DOUBLE_DOTTED | TB_LENGTH_TRIPLET;
        p.shortestNote = text::kWholeTicks >> kShortestDuration;
        p.longestNote = text::kWholeTicks;
        p.minTempo = kTempos.front();
        p.maxTempo = kTempos.back();
        p.tempos = kTempos.data();
        p.tempoCount = kTempos.size();
        p.titleMax = kMaxTitleBytes;
        p.budgetBytes = kSmsBudget;
        return p;
    }();
    return kProfile;
}

bool parse(std::string_view input, text::Tune& tune, std::string& error) {
    return parseWith(input, tune, error);
}

bool parseRng(std::string_view input, text::Tune& tune, std::string& error) {
    // Requires a command-length from 1 to 15 and a programming command as the second byte's top
    // seven bits; write's own output starts with 2 and that command.
    const bool plausible = input.size() >= 2 && static_cast<uint8_t>(input[0]) >= kMinRngCommands &&
                           static_cast<uint8_t>(input[0]) <= kMaxRngCommands &&
                           static_cast<uint8_t>(input[1]) >> 1 == kProgrammingCommand;
    if (!plausible) {
        // Reset as parseWith would, so a refused file leaves no stale tune behind.
        tune = text::Tune{};
        error = errorText("not a Nokia ringtone: the .rng file does not start with a "
                          "command-length and the ringing-tone-programming command (another "
                          "maker's .rng?)");
        return false;
    }
    return parseWith(input, tune, error);
}

// rounded reports that the tempo was written as the nearest kTempos value rather than exactly.
bool write(const text::Tune& tune, std::string& out, bool& rounded, std::string& error) {
    const uint32_t tempoIndex = nearestTempoIndex(tune.bpm);
    rounded = kTempos[tempoIndex] != tune.bpm;
    bool oneVelocity = true;
    // When every note shares one velocity, no volume instruction is written at all.
    for (const text::TuneNote& note : tune.notes) {
        oneVelocity = oneVelocity && note.velocity == tune.notes.front().velocity;
    }

    // Scale starts at UINT32_MAX so that the first note always emits a scale instruction. Volume
    // starts at the reader's default, so a volume instruction appears only where the reader would
    // otherwise assume a different one.
    std::vector<Out> items = {{kTempo, tempoIndex, {}}, {kStyle, kStyleNatural, {}}};
    uint32_t scale = UINT32_MAX;
    uint32_t volume = kDefaultVolume;
    for (std::size_t i = 0; i < tune.notes.size(); ++i) {
        const text::TuneNote& note = tune.notes[i];
        // Each note's rest becomes pauses placed before it; a rest that no pause combination
        // matches exactly fails the write.
        if (!addPauses(note.rest, items)) {
            error = text::restError(i, note.rest, kFormatName, "pauses");
            return false;
        }
        // A note length must equal one of the table's lengths exactly; nothing is rounded.
        const auto found = lengths().find(note.length);
        if (found == lengths().end()) {
            error = text::lengthError(i, note.length,
                                      std::string(kFormatName) +
                                          " holds whole to thirty-second notes, plain, dotted, "
                                          "double-dotted or two-thirds");
            return false;
        }
        if (note.key < kLowKey || note.key > kHighKey) {
            error = text::keyError(i, note.key, std::string(kFormatName) + " holds MIDI 60 to 107");
            return false;
        }
        if (const uint32_t v = imelody::volumeOf(note.velocity); !oneVelocity && v != volume) {
            items.push_back({kVolume, v, {}});
            volume = v;
        }
        // The reverse of the reader's key formula: kLowKey + 14 gives scale 1 and value 3.
        if (const uint32_t s = (note.key - kLowKey) / kSemitones; s != scale) {
            items.push_back({kScale, s, {}});
            scale = s;
        }
        items.push_back({kNote, (note.key - kLowKey) % kSemitones + 1, found->second});
    }
    // Silence after the last note is kept where pauses can say it, and dropped otherwise.
    std::vector<Out> tail;
    if (addPauses(tune.tail, tail)) {
        items.insert(items.end(), tail.begin(), tail.end());
    }
    // Checked against the 8-bit instruction count field.
    if (items.size() > kMaxInstructions) {
        error = errorText(std::to_string(items.size()) + " instructions; a " + kFormatName +
                          " pattern holds " + std::to_string(kMaxInstructions) +
                          std::string(text::kFilterAdvice));
        return false;
    }

    BitWriter bits;
    // The command-length is 2: the programming command, padded to a byte as parseWith expects,
    // then the sound command.
    bits.put(2, kCommandLengthBits);
    bits.put(kProgrammingCommand, kCommandBits);
    bits.align();
    bits.put(kSoundCommand, kCommandBits);
    bits.put(kBasicSong, kSongTypeBits);
    const std::string title = titleOf(text::cleanName(tune.name, ""));
    bits.put(static_cast<uint32_t>(title.size()), kTitleLengthBits);
    for (char c : title) {
        bits.put(static_cast<uint8_t>(c), kCharBits);
    }
    // One pattern with id 0 and loop 0, which the reader plays exactly once.
    bits.put(1, kPatternCountBits);
    bits.put(kPatternHeader, kPatternHeaderBits);
    bits.put(0, kPatternIdBits); // A
    bits.put(0, kLoopBits);
    bits.put(static_cast<uint32_t>(items.size()), kInstructionCountBits);
    // Fields use the same widths that readFields reads. The default branch serves kVolume, the
    // only other kind placed in items.
    for (const Out& item : items) {
        bits.put(item.kind, kInstructionBits);
        switch (item.kind) {
        case kNote:
            bits.put(item.value, kNoteBits);
            bits.put(item.length.duration, kDurationBits);
            bits.put(item.length.specifier, kSpecifierBits);
            break;
        case kScale:
            bits.put(item.value, kScaleBits);
            break;
        case kStyle:
            bits.put(item.value, kStyleBits);
            break;
        case kTempo:
            bits.put(item.value, kTempoBits);
            break;
        default:
            bits.put(item.value, kVolumeBits);
            break;
        }
    }
    // The zero command-end byte on a byte boundary, as parseWith requires.
    bits.align();
    bits.put(0, kEndBits);
    out = bits.take();
    // The size is known only after packing, so the budget is checked last.
    if (out.size() > kSmsBudget) {
        error = errorText(std::to_string(out.size()) + " bytes; one SMS holds a " + kFormatName +
                          " ringtone of " + std::to_string(kSmsBudget) +
                          std::string(text::kFilterAdvice));
        return false;
    }
    return true;
}

// Both decoders share text::decodeText and differ only in the parser they pass; decodeRng adds the
// start check.
int32_t decode(const uint8_t* data, uint32_t size, const char* name, Song** song, char** message) {
    return text::decodeText(parse, data, size, name, song, message);
}

int32_t decodeRng(const uint8_t* data, uint32_t size, const char* name, Song** song,
                  char** message) {
    return text::decodeText(parseRng, data, size, name, song, message);
}

// A null song fails at once. The rules allow one voice within kLowKey to kHighKey, and running out
// of memory is caught and reported as a failure with the no-memory text.
int32_t encode(const Song* song, uint8_t*** buffers, uint32_t** sizes, uint32_t* count,
               char** message) {
    try {
        if (song == nullptr) {
            text::setMessageText(message, errorText("no notes to write"));
            return text::kFailed;
        }
        const text::VoiceRules rules{kFormatName, kLowKey, kHighKey, 1, UINT32_MAX};
        text::Tune tune;
        std::string error;
        std::string out;
        bool rounded = false;
        if (!text::tuneOf(*song, rules, tune, error) || !write(tune, out, rounded, error)) {
            text::setMessageText(message, error);
            return text::kFailed;
        }
        const int32_t status = text::handOverText(out, buffers, sizes, count, message);
        // A rounded tempo still returns success but also sets a message, so the caller may receive
        // buffers and a message together.
        if (status == text::kOk && rounded) {
            text::setMessageText(message, "tempo " + std::to_string(tune.bpm) + " bpm written as " +
                                              std::to_string(kTempos[nearestTempoIndex(tune.bpm)]) +
                                              " bpm, the nearest " + kFormatName + " tempo");
        }
        return status;
    } catch (const std::bad_alloc&) {
        setMessage(message, text::kNoMemoryMessage);
        return text::kFailed;
    }
}

} // namespace tonebridge::ott
