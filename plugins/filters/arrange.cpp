// The arranging steps: targets and options, then normalise, choose voices, monophonic,
// quantise, transpose, title and the hook search.
#include "fit_options.h"
#include "ringtone_fit.h"
#include "wide_math.h"

#include "tonebridge/coder_profile.h"
#include "tonebridge/smf.h"
#include "tonebridge/song_tools.h"
#include "tonebridge/text_tools.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <string_view>

namespace tonebridge::fit {
namespace {

// A whole note in ticks: four quarters of kDivision ticks each.
constexpr uint32_t kWhole = 4 * kDivision;
/// The coarsest grid onsets are rounded to: an eighth.
constexpr uint32_t kCoarsestGrid = kWhole / 8;

/// Track names that mark the melody, and those that mark drums (lower case).
constexpr std::string_view kMelodyWords[] = {"melody", "vocal", "lead", "solo",
                                             "tune",   "voice", "sing"};
// Matched as substrings of the lower-cased name, so "Percussion 2" and "DrumKit" both count as
// drums.
constexpr std::string_view kDrumWords[] = {"drum", "perc"};

/// An onset is off a grid when it lies more than grid / kGridTolerance from it; a grid fits
/// when at most kGridOffShare of the onsets are off it.
constexpr uint32_t kGridTolerance = 6;
// For example, with 100 onsets a grid fits when at most 2 of them are off it.
constexpr double kGridOffShare = 0.02;
/// A gap shorter than this (ticks, an eighth) is closed by the note before it.
constexpr uint64_t kShortestRest = kDivision / 2;
/// Onsets closer than this (a 32nd) still count as a chord when polyphony is measured.
constexpr uint64_t kOverlapSlack = kDivision / 8;
/// Registers closer than this (semitones of mean pitch) are the same register.
constexpr double kDistinctRegister = 5.0;
/// A repeated section must hold this many notes to be a hook; the search reads this many.
constexpr std::size_t kMinHookNotes = 8;
// Longer melodies are searched only over their first notes, which bounds the quadratic hook
// search.
constexpr std::size_t kMaxHookNotes = 2000;
// Used when cleaning leaves no text in the first track name, the song name or the melody voice's
// name.
constexpr const char* kDefaultTitle = "Ringtone";
// Zero-based program numbers; melodyScore penalises voices whose first program falls in this
// range.
constexpr uint8_t kBassProgramFirst = 32;
constexpr uint8_t kBassProgramLast = 39;

// Weights of the melody score.
constexpr double kWeightCoverage = 1.0;
constexpr double kWeightNotes = 1.0;
constexpr double kWeightPolyphony = 3.0;
constexpr double kWeightRegister = 0.6;
// The key the register term measures from; each octave of distance costs kWeightRegister.
constexpr double kMiddleKey = 71.0;
// A voice whose mean key is below this loses one further point per octave below it, on top of the
// register term.
constexpr double kLowRegisterKey = 55.0;
constexpr double kBassPenalty = 1.0;
// A voice with under a fifth of the busiest voice's note count loses kSmallVoicePenalty.
constexpr double kSmallVoiceShare = 0.2;
constexpr double kSmallVoicePenalty = 1.0;
/// A voice whose notes mostly sound with a note of another voice whole octaves below (onsets
/// within a 32nd) doubles that voice: a counter-melody or a pad, not the tune.
constexpr double kDoublingShare = 0.6;
constexpr uint64_t kDoublingSlack = kDivision / 8;
// Subtracted in chooseVoices, at most once per voice, from a voice found to double a lower one.
constexpr double kDoublingPenalty = 2.0;
/// Bonus for the share of a voice's notes that are the highest sounding at their onset, among
/// the voices that are no doubling: the tune usually leads.
constexpr double kWeightLead = 1.0;
/// A voice with at least this share of its notes in chords is an accompaniment.
constexpr double kChordVoiceShare = 0.5;

// Lower-cases the name once and reports whether any of the words occurs anywhere in it.
bool nameHasWord(std::string_view name, std::span<const std::string_view> words) {
    const std::string low = toLower(name);
    return std::any_of(words.begin(), words.end(),
                       [&](std::string_view w) { return low.find(w) != std::string::npos; });
}

// Rounds to the nearest multiple of grid, with halves going up: value 90 on grid 60 gives (90 +
// 30) / 60 * 60 = 120. grid must not be 0.
uint64_t roundTo(uint64_t value, uint64_t grid) {
    return (value + grid / 2) / grid * grid;
}

// Arithmetic mean of the voice's keys; 0 for an empty voice.
double meanKey(const Voice& voice) {
    if (voice.notes.empty()) {
        return 0;
    }
    double sum = 0;
    for (const Note& n : voice.notes) {
        sum += n.key;
    }
    return sum / static_cast<double>(voice.notes.size());
}

} // namespace

// ---- Targets and options ----------------------------------------------------------------------

Target targetOf(const TbCoderProfile* profile) {
    // With no profile, only maxVoices is set and every other field keeps its default.
    Target t;
    if (profile == nullptr) {
        t.maxVoices = kMaxVoicesOption;
        return t;
    }
    const TbCoderProfile p = readProfile(profile);
    // At least one voice, even when the profile gives 0 or less.
    t.maxVoices = std::max<int>(p.maxVoices, 1);
    // The key ranges are copied only when anyKey returns false for them; otherwise the Target's
    // defaults stay.
    if (!anyKey(p.soloKeys)) {
        t.lowKey = p.soloKeys.low;
        t.highKey = p.soloKeys.high;
    }
    if (!anyKey(p.voiceKeys)) {
        t.voiceLowKey = p.voiceKeys.low;
        t.voiceHighKey = p.voiceKeys.high;
    }
    // fittingLength and silenceWritable draw from these lengths. Grids are derived only when there
    // are some.
    t.lengths = profileLengths(p);
    if (!t.lengths.empty()) {
        // Grids: the plain values from an eighth down to the shortest note, with their
        // triplets when the target writes those.
        for (uint32_t grid = std::min(kCoarsestGrid, p.longestNote); grid >= p.shortestNote;
             grid /= 2) {
            // Grids start at the eighth or the longest note, whichever is smaller, and halve while
            // they are at least the shortest note. With triplets, a grid whose double divides by 3
            // also adds two thirds of itself; for example, grid 240 adds 160.
            t.grids.push_back(grid);
            if ((p.lengthKinds & TB_LENGTH_TRIPLET) != 0 && grid * 2 % 3 == 0) {
                t.grids.push_back(grid * 2 / 3);
            }
            // An odd grid cannot be halved exactly, so the series stops at it.
            if (grid % 2 != 0) {
                break;
            }
        }
        // Sorted in descending order, so chooseGrid tries the coarsest grid first and each triplet
        // value falls between its plain neighbours.
        std::sort(t.grids.rbegin(), t.grids.rend());
    }
    t.budgetBytes = p.budgetBytes;
    t.minTempo = p.minTempo;
    t.maxTempo = p.maxTempo;
    // The tempo list is copied only when the profile's pointer is present; tempoCount gives its
    // length.
    if (p.tempos != nullptr) {
        t.tempos.assign(p.tempos, p.tempos + p.tempoCount);
    }
    t.keepsTitle = (p.keeps & TB_KEEPS_TITLE) != 0;
    t.titleMin = p.titleMin;
    t.titleMax = p.titleMax;
    t.ringtoneSeconds = p.ringtoneSeconds;
    return t;
}

bool parseOptions(const char* text, const Target& target, Options& options, std::string& error) {
    // Options are reset first. A failing pair leaves the fields set by earlier pairs in place and
    // returns false with error set.
    options = Options{};
    if (text == nullptr) {
        return true;
    }
    const std::string_view all(text);
    std::size_t pos = 0;
    // Pairs may be separated by commas, semicolons or white space, so "voices=2, tempo=120" and
    // "voices=2;tempo=120" read the same.
    const auto isSeparator = [](char c) { return c == ',' || c == ';' || isSpace(c); };
    while (pos < all.size()) {
        while (pos < all.size() && isSeparator(all[pos])) {
            ++pos;
        }
        std::size_t end = pos;
        while (end < all.size() && !isSeparator(all[end])) {
            ++end;
        }
        // Only separators were left.
        if (end == pos) {
            break;
        }
        const std::string_view pair = all.substr(pos, end - pos);
        pos = end;
        const std::size_t eq = pair.find('=');
        // Keys are case-insensitive. A pair without '=' uses its whole text as the key and gets an
        // empty value.
        const std::string key = toLower(pair.substr(0, eq));
        const std::string_view value =
            eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1);
        // The error names the whole pair as written, for example "tempo=abc", after kMsgBadValue.
        const auto bad = [&] {
            error = std::string(kMsgBadValue) + std::string(pair);
            return false;
        };
        const auto option = std::find_if(kOptionSchema, std::end(kOptionSchema),
                                         [&](const TbFilterOption& o) { return key == o.name; });
        if (option == std::end(kOptionSchema)) {
            // The error names the key as written, before it was lower-cased.
            error = std::string(kMsgUnknownOption) + std::string(pair.substr(0, eq));
            return false;
        }
        const std::string_view name = option->name;
        // The only accepted choice option is the section, with the start or hook word in either
        // case. Any other choice option is refused as a bad value.
        if (option->type == TB_OPTION_CHOICE) {
            const std::string word = toLower(value);
            if (name != kOptionSection || (word != kSectionStart && word != kSectionHook)) {
                return bad();
            }
            options.section = word == kSectionHook ? Section::Hook : Section::Start;
            continue;
        }
        // Integers: the table's range, narrowed by what the target holds.
        long low = option->minimum;
        long high = option->maximum;
        // The schema range is narrowed by the target. For example, a voices range of 1 to 4 with
        // target.maxVoices 2 refuses voices=3. Tempo is clamped to minTempo and, only when
        // maxTempo is positive, to maxTempo.
        if (name == kOptionVoices) {
            high = std::min<long>(high, target.maxVoices);
        } else if (name == kOptionTempo) {
            low = std::max<long>(low, target.minTempo);
            high = target.maxTempo > 0 ? std::min<long>(high, target.maxTempo) : high;
        }
        const std::optional<long> parsed = integerIn(value, low, high);
        // When integerIn gives no value, the pair is refused as a bad value.
        if (!parsed) {
            return bad();
        }
        const long v = *parsed;
        // An integer option that is not named below is parsed and checked, but leaves Options
        // unchanged.
        if (name == kOptionTrack) {
            options.track = static_cast<int>(v);
        } else if (name == kOptionChannel) {
            options.channel = static_cast<int>(v);
        } else if (name == kOptionVoices) {
            options.voices = static_cast<int>(v);
        } else if (name == kOptionTranspose) {
            options.transpose = static_cast<int>(v);
        } else if (name == kOptionTempo) {
            options.tempo = static_cast<uint32_t>(v);
        } else if (name == kOptionLength) {
            options.length = static_cast<uint32_t>(v);
        }
    }
    return true;
}

// ---- Normalise --------------------------------------------------------------------------------

namespace {

/// The tempo map of a song and the re-timing of its ticks onto one tempo at kDivision.
class Retimer {
public:
    // Expects the tempo events in tick order, because the upper_bound in operator() relies on that
    // order.
    Retimer(std::vector<ViewTempo> tempos, uint32_t division, uint64_t songEnd)
        : m_division(division) {
        // A tempo of 0 microseconds cannot be played; drop such events.
        std::erase_if(tempos, [](const ViewTempo& t) { return t.microsPerQuarter == 0; });
        // A map with no event at tick 0 gets the default tempo there, so every tick has a tempo in
        // force and m_tempos is never empty.
        if (tempos.empty() || tempos.front().tick > 0) {
            tempos.insert(tempos.begin(), {0, smf::kDefaultTempoMicros});
        }
        // Several events at one tick: the last one holds.
        for (const ViewTempo& t : tempos) {
            // Only adjacent entries are merged, which catches every equal tick when the events
            // come in tick order.
            if (!m_tempos.empty() && m_tempos.back().tick == t.tick) {
                m_tempos.back() = t;
            } else {
                m_tempos.push_back(t);
            }
        }
        // The tempo that holds longest, by ticks, up to the song's end.
        std::map<uint32_t, uint64_t> held;
        for (std::size_t i = 0; i < m_tempos.size(); ++i) {
            const uint64_t from = m_tempos[i].tick;
            // The last tempo holds until songEnd. The max gives a zero span when the last change
            // comes after the last note.
            const uint64_t to =
                i + 1 < m_tempos.size() ? m_tempos[i + 1].tick : std::max<uint64_t>(songEnd, from);
            // Spans are summed per tempo value, so a tempo that returns several times counts all
            // of its stretches.
            held[m_tempos[i].microsPerQuarter] += to - from;
        }
        // On a tie the tempo heard first wins.
        m_chosen = m_tempos.front().microsPerQuarter;
        uint64_t best = 0;
        for (const ViewTempo& t : m_tempos) {
            // The strict comparison keeps the earlier event on a tie. When every span is 0, the
            // first tempo stays chosen.
            if (held[t.microsPerQuarter] > best) {
                best = held[t.microsPerQuarter];
                m_chosen = t.microsPerQuarter;
            }
        }
        // m_before[i] sums ticks times microseconds per quarter over all segments before event i.
        // It uses wide::Wide because these products can exceed uint64_t.
        wide::Wide sum{};
        for (std::size_t i = 0; i < m_tempos.size(); ++i) {
            m_before.push_back(sum);
            if (i + 1 < m_tempos.size()) {
                sum = wide::add(sum, wide::wideProduct(m_tempos[i + 1].tick - m_tempos[i].tick,
                                                       m_tempos[i].microsPerQuarter));
            }
        }
    }

    uint32_t chosenMicros() const { return m_chosen; }
    // The number of tempo events after the first.
    std::size_t changes() const { return m_tempos.size() - 1; }

    /// The tick at kDivision and the chosen tempo at which `tick` sounds.
    uint64_t operator()(uint64_t tick) const {
        // With a single tempo only the division changes: tick * kDivision / m_division, rounded to
        // the nearest tick.
        if (m_tempos.size() == 1) {
            return (tick * kDivision + m_division / 2) / m_division;
        }
        auto it = std::upper_bound(m_tempos.begin(), m_tempos.end(), tick,
                                   [](uint64_t t, const ViewTempo& e) { return t < e.tick; });
        // upper_bound finds the first event after tick, so the one before it is in force. There
        // always is one, because m_tempos starts at tick 0.
        const std::size_t i = static_cast<std::size_t>(it - m_tempos.begin()) - 1;
        const wide::Wide micros = wide::add(
            m_before[i], wide::wideProduct(tick - m_tempos[i].tick, m_tempos[i].microsPerQuarter));
        // The elapsed time is divided by the chosen tempo and the source division, scaled to
        // kDivision and rounded. A passage at half the chosen microseconds per quarter therefore
        // maps each source quarter to half a quarter.
        const uint64_t denominator = uint64_t{m_chosen} * m_division;
        return wide::quotient(wide::add(wide::scaled(micros, kDivision), denominator / 2),
                              denominator);
    }

private:
    // Ticks per quarter in the source song.
    uint32_t m_division;
    uint32_t m_chosen = smf::kDefaultTempoMicros;
    std::vector<ViewTempo> m_tempos;
    std::vector<wide::Wide> m_before; ///< tick x microseconds before each tempo event
};

/// The first time signature of the song: numerator and denominator power.
bool firstTimeSignature(const Song& song, uint8_t& numerator, uint8_t& power) {
    if (song.tracks == nullptr || song.eventCounts == nullptr) {
        return false;
    }
    constexpr uint8_t kMaxNumerator = 32;
    constexpr uint8_t kMaxPower = 5;
    // Tracks are searched in order, so the signature found is the first in track order, not
    // necessarily the earliest in time.
    for (uint16_t t = 0; t < song.header->trackCount; ++t) {
        const SongEvent* events = song.tracks[t];
        for (uint16_t e = 0; events != nullptr && e < song.eventCounts[t]; ++e) {
            const SongEvent& ev = events[e];
            // A meta event of the time-signature type with a declared data length of at least 4.
            // Length 7 covers those three bytes plus four data bytes: the numerator at [3] and the
            // denominator as a power of two at [4].
            if (ev.data != nullptr && ev.length >= 7 && ev.data[0] == smf::kMeta &&
                ev.data[1] == smf::kMetaTimeSignature && ev.data[2] >= 4) {
                // An invalid first signature (numerator 0 or above 32, denominator beyond 2^5) is
                // not replaced by a later one; the song is reported as having none.
                if (ev.data[3] == 0 || ev.data[3] > kMaxNumerator || ev.data[4] > kMaxPower) {
                    return false;
                }
                numerator = ev.data[3];
                power = ev.data[4];
                return true;
            }
        }
    }
    return false;
}

} // namespace

bool normalise(const Song& song, Score& score, std::string& error) {
    // The score is reset first. A failure after the retiming step still leaves the tempo and title
    // fields filled in.
    score = Score{};
    if (song.header == nullptr) {
        error = kMsgNoSong;
        return false;
    }
    const SongView view = viewOf(song);
    const std::size_t total = view.noteCount();
    if (total == 0) {
        error = kMsgNoNotes;
        return false;
    }
    if (total > kMaxInputNotes) {
        error = std::string(kMsgTooManyNotes) + std::to_string(total) + kMsgTooManyNotesLimit;
        return false;
    }
    // Ticks per quarter; a time-code division counts ticks per second, taken at 120 beats per
    // minute (two quarters a second) with no tempo map.
    uint32_t division = view.division;
    std::vector<ViewTempo> tempos = view.tempos;
    // In a time-code division the high byte is minus the frames per second and the low byte is
    // ticks per frame. For 0xE728 that is 25 fps times 40 ticks = 1000 ticks a second, halved to
    // 500 ticks per quarter.
    if ((division & smf::kTimecodeDivision) != 0) {
        const auto framesPerSecond = static_cast<uint32_t>(-static_cast<int8_t>(division >> 8));
        division = framesPerSecond * (division & 0xFFu) / 2;
        tempos.clear();
    }
    // Reached by a metrical division of 0 or a time-code division with no ticks per frame.
    if (division == 0) {
        error = kMsgNoTimeScale;
        return false;
    }
    // Format 2: each track a pattern played after the one before.
    std::vector<uint64_t> offsets(view.tracks.size(), 0);
    // Each pattern starts where the previous track ended: its end tick is added to a running
    // offset.
    if (view.format == 2) {
        uint64_t at = 0;
        for (std::size_t t = 0; t < view.tracks.size(); ++t) {
            offsets[t] = at;
            at += view.tracks[t].endTick;
        }
        if (!tempos.empty()) {
            tempos.resize(1); // pattern ticks are not one timeline: keep the first tempo
        }
    }
    // songEnd is in source ticks and bounds the span of the last tempo in the Retimer.
    uint64_t songEnd = 0;
    for (std::size_t t = 0; t < view.tracks.size(); ++t) {
        for (const ViewNote& n : view.tracks[t].notes) {
            songEnd = std::max<uint64_t>(songEnd, offsets[t] + n.start + n.length);
        }
    }
    const Retimer retime(std::move(tempos), division, songEnd);
    score.tempoMicros = retime.chosenMicros();
    score.tempoChanges = retime.changes();
    score.hasTimeSignature = firstTimeSignature(song, score.beatsPerBar, score.beatUnitPower);
    // Track 0's name is the title candidate in format 0, or in any format when track 0 holds no
    // notes.
    if (!view.tracks.empty() && (view.format == 0 || view.tracks[0].notes.empty())) {
        score.firstTrackName = view.tracks[0].name;
    }

    std::size_t pitched = 0;
    std::size_t sounding = 0;
    for (std::size_t t = 0; t < view.tracks.size(); ++t) {
        const ViewTrack& track = view.tracks[t];
        // A track named like drums has all of its notes counted as drums. Otherwise only notes on
        // the percussion channel are.
        const bool drumTrack = nameHasWord(track.name, kDrumWords);
        // One voice per channel within this track; the map keeps them in channel order.
        std::map<uint8_t, Voice> byChannel;
        for (const ViewNote& n : track.notes) {
            if (drumTrack || n.channel == smf::kPercussionChannel) {
                ++score.drumNotes;
                continue;
            }
            // pitched and sounding select the error message when no voice survives.
            ++pitched;
            if (n.length == 0) {
                ++score.droppedZeroLength;
                continue;
            }
            ++sounding;
            if (n.key < kLowestKey || n.key > kHighestKey) {
                ++score.droppedOffKeyboard;
                continue;
            }
            Voice& voice = byChannel[n.channel];
            // Start and end are retimed separately, so a tempo change inside a note changes its
            // length.
            const uint64_t start = retime(offsets[t] + n.start);
            const uint64_t end = retime(offsets[t] + n.start + n.length);
            if (end <= start) {
                ++score.droppedZeroLength; // shorter than a tick at kDivision
                continue;
            }
            voice.notes.push_back({start, end - start, n.key, n.velocity, start});
        }
        for (auto& [channel, voice] : byChannel) {
            voice.track = static_cast<int>(t);
            voice.channel = channel;
            voice.name = track.name;
            // The first program change of the voice's channel: in its own track, else anywhere.
            for (std::size_t pass = 0; pass < 2 && voice.program < 0; ++pass) {
                for (std::size_t u = 0; u < view.tracks.size() && voice.program < 0; ++u) {
                    // Pass 0 looks only at track t and pass 1 at every other track. A program
                    // below 0 means none has been found yet, and both loops stop as soon as one
                    // is.
                    if ((pass == 0) != (u == t)) {
                        continue;
                    }
                    for (const ViewProgram& p : view.tracks[u].programs) {
                        if (p.channel == channel) {
                            voice.program = p.program;
                            break;
                        }
                    }
                }
            }
            // Onset order with the highest key first within a chord; octaveDoubling,
            // highestSounding and findHook's callers rely on onset order.
            std::stable_sort(voice.notes.begin(), voice.notes.end(),
                             [](const Note& a, const Note& b) {
                                 return a.start != b.start ? a.start < b.start : a.key > b.key;
                             });
            // The map entry is created before the retimed-length check, so a channel whose notes
            // all collapsed leaves an empty voice, which is not kept.
            if (!voice.notes.empty()) {
                score.voices.push_back(std::move(voice));
            }
        }
    }
    if (score.voices.empty()) {
        // No pitched note gives kMsgOnlyDrums, and no pitched note with length gives
        // kMsgOnlyZeroLength; otherwise kMsgOffKeyboard.
        error = pitched == 0 ? kMsgOnlyDrums : sounding == 0 ? kMsgOnlyZeroLength : kMsgOffKeyboard;
        return false;
    }
    return true;
}

// ---- Choose voices ----------------------------------------------------------------------------

namespace {

/// How many of a voice's notes sound together with an earlier one, and for how many ticks any
/// of its notes sounds.
struct Texture {
    std::size_t polyphonic = 0;
    uint64_t soundingTicks = 0;
};

// A note counts as polyphonic when it shares the previous note's onset or starts more than
// kOverlapSlack before the latest end so far. With notes at 0–100 and 50–150 and a slack below 50,
// the second is polyphonic and soundingTicks is 150.
Texture textureOf(const Voice& voice) {
    Texture t;
    uint64_t reach = 0; // latest end of the notes so far
    const std::vector<Note>& notes = voice.notes;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const Note& n = notes[i];
        const uint64_t end = n.start + n.length;
        if ((i > 0 && notes[i - 1].start == n.start) || reach > n.start + kOverlapSlack) {
            ++t.polyphonic;
        }
        if (end > reach) {
            // Only the part beyond reach is added, so overlapping notes count their union once.
            t.soundingTicks += end - std::max(reach, n.start);
            reach = end;
        }
    }
    return t;
}

// The share of the voice's notes that count as polyphonic; 0 for an empty voice.
double chordShare(const Voice& voice) {
    return voice.notes.empty() ? 0
                               : static_cast<double>(textureOf(voice).polyphonic) /
                                     static_cast<double>(voice.notes.size());
}

} // namespace

double melodyScore(const Voice& voice, uint64_t songLength, std::size_t mostNotes) {
    // The score is coverage (capped at 1) plus note share, minus 3 times polyphony, minus 0.6 per
    // octave from key 71. For example, coverage 0.8, share 1, polyphony 0.1 and mean 59 give 0.8 +
    // 1 - 0.3 - 0.6 = 0.9.
    const std::vector<Note>& notes = voice.notes;
    if (notes.empty()) {
        // An empty voice ranks below every other.
        return -std::numeric_limits<double>::infinity();
    }
    const Texture texture = textureOf(voice);
    const uint64_t soundingTicks = texture.soundingTicks;
    const double count = static_cast<double>(notes.size());
    const double polyphony = static_cast<double>(texture.polyphonic) / count;
    const double coverage =
        songLength > 0 ? static_cast<double>(soundingTicks) / static_cast<double>(songLength) : 0;
    const double share = mostNotes > 0 ? count / static_cast<double>(mostNotes) : 0;
    const double mean = meanKey(voice);
    double score = kWeightCoverage * std::min(coverage, 1.0) + kWeightNotes * share -
                   kWeightPolyphony * polyphony -
                   kWeightRegister * std::abs(mean - kMiddleKey) / 12.0;
    if (voice.program >= kBassProgramFirst && voice.program <= kBassProgramLast) {
        score -= kBassPenalty;
    }
    if (mean < kLowRegisterKey) {
        // For example, a mean key of 43 loses an extra 1.0 here.
        score -= (kLowRegisterKey - mean) / 12.0;
    }
    if (share < kSmallVoiceShare) {
        score -= kSmallVoicePenalty;
    }
    return score;
}

double octaveDoubling(const Voice& upper, const Voice& lower) {
    // Returns the share of upper's notes that have a lower note with an onset within
    // kDoublingSlack on either side, lower by a positive multiple of 12.
    if (upper.notes.empty() || lower.notes.empty()) {
        return 0;
    }
    // Both voices are in order of their onsets: walk them together.
    std::size_t matched = 0;
    std::size_t from = 0;
    for (const Note& n : upper.notes) {
        // from only moves forward as the upper onsets rise, so lower notes left behind are never
        // scanned again.
        while (from < lower.notes.size() && lower.notes[from].start + kDoublingSlack < n.start) {
            ++from;
        }
        for (std::size_t j = from;
             j < lower.notes.size() && lower.notes[j].start <= n.start + kDoublingSlack; ++j) {
            const int gap = int{n.key} - int{lower.notes[j].key};
            // Unisons (gap 0) and lower notes that lie above do not count.
            if (gap > 0 && gap % 12 == 0) {
                ++matched;
                break;
            }
        }
    }
    return static_cast<double>(matched) / static_cast<double>(upper.notes.size());
}

namespace {

/// The highest key of voice sounding at tick or within a 32nd after it (a player's hands do not
/// strike together), or -1. Notes are in order of their onsets; none lasts longer than longest.
int highestSounding(const Voice& voice, uint64_t tick, uint64_t longest) {
    // Starts after the last note beginning at or before tick + slack. Walking back reaches notes
    // that start within the slack and earlier notes that may still sound.
    auto it = std::upper_bound(voice.notes.begin(), voice.notes.end(), tick + kOverlapSlack,
                               [](uint64_t t, const Note& n) { return t < n.start; });
    int highest = -1;
    while (it != voice.notes.begin()) {
        --it;
        // Even the voice's longest note would have ended by tick if it started this early, and
        // every earlier note starts earlier still.
        if (it->start + longest <= tick) {
            break;
        }
        // Notes that end at or before tick are skipped. A note starting within the slack after
        // tick always has an end beyond tick, so it counts.
        if (it->start + it->length > tick) {
            highest = std::max(highest, int{it->key});
        }
    }
    return highest;
}

uint64_t longestNote(const Voice& voice) {
    uint64_t longest = 0;
    for (const Note& n : voice.notes) {
        longest = std::max(longest, n.length);
    }
    return longest;
}

} // namespace

double leadShare(const Voice& voice, std::span<const Voice* const> others) {
    if (voice.notes.empty()) {
        return 0;
    }
    // One longest length per other voice, computed once to bound the backward scan in
    // highestSounding.
    std::vector<uint64_t> longest;
    for (const Voice* other : others) {
        longest.push_back(longestNote(*other));
    }
    std::size_t leading = 0;
    for (const Note& n : voice.notes) {
        bool highest = true;
        for (std::size_t o = 0; o < others.size() && highest; ++o) {
            // The voice itself is skipped by pointer identity, so others may include it. A tie
            // with another voice's key still counts as leading.
            highest = others[o] == &voice ||
                      highestSounding(*others[o], n.start, longest[o]) <= int{n.key};
        }
        leading += highest ? 1 : 0;
    }
    return static_cast<double>(leading) / static_cast<double>(voice.notes.size());
}

std::vector<std::size_t> chooseVoices(const Score& score, int count, std::optional<int> forcedTrack,
                                      std::optional<int> forcedChannel) {
    // songLength is the latest end in any voice and serves as the coverage denominator; mostNotes
    // is the largest voice's note count.
    uint64_t songLength = 0;
    std::size_t mostNotes = 0;
    for (const Voice& v : score.voices) {
        mostNotes = std::max(mostNotes, v.notes.size());
        for (const Note& n : v.notes) {
            songLength = std::max(songLength, n.start + n.length);
        }
    }
    std::vector<double> scores;
    for (const Voice& v : score.voices) {
        scores.push_back(melodyScore(v, songLength, mostNotes));
    }
    // Of two voices a whole number of octaves apart, the upper one is a doubling when it is
    // no fuller than the lower: the lower carries the line.
    std::vector<bool> doubling(score.voices.size(), false);
    for (std::size_t u = 0; u < score.voices.size(); ++u) {
        for (std::size_t l = 0; l < score.voices.size(); ++l) {
            const Voice& upper = score.voices[u];
            const Voice& lower = score.voices[l];
            // A voice is marked at most once, by the first lower voice it doubles. It must have no
            // more notes than that lower voice.
            if (u != l && upper.notes.size() <= lower.notes.size() &&
                octaveDoubling(upper, lower) >= kDoublingShare) {
                scores[u] -= kDoublingPenalty;
                doubling[u] = true;
                break;
            }
        }
    }
    // Chords accompany; the voices that may lead are the single lines that double nothing.
    std::vector<const Voice*> leaders;
    for (std::size_t i = 0; i < score.voices.size(); ++i) {
        // Leaders are the voices that double nothing and have fewer than half of their notes in
        // chords.
        if (!doubling[i] && chordShare(score.voices[i]) < kChordVoiceShare) {
            leaders.push_back(&score.voices[i]);
        }
    }
    for (const Voice* leader : leaders) {
        // The lead bonus is measured only against the other leaders; the pointer difference
        // recovers the voice's index.
        scores[static_cast<std::size_t>(leader - score.voices.data())] +=
            kWeightLead * leadShare(*leader, leaders);
    }
    std::vector<std::size_t> order(score.voices.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    // Among equal scores, stable_sort keeps the voices in score order.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return scores[a] > scores[b]; });

    std::vector<std::size_t> chosen;
    // Appends the best-ranked voice that accept takes and reports whether there was one.
    const auto pickFirst = [&](auto&& accept) {
        for (std::size_t i : order) {
            if (accept(score.voices[i])) {
                chosen.push_back(i);
                return true;
            }
        }
        return false;
    };
    // With a forced track or channel, the top voice matching every given constraint is taken. If
    // none matches, the result is empty and the name and score rules are not tried.
    if (forcedTrack || forcedChannel) {
        pickFirst([&](const Voice& v) {
            return (!forcedTrack || v.track == *forcedTrack) &&
                   (!forcedChannel || v.channel == *forcedChannel);
        });
    } else if (!pickFirst([](const Voice& v) { return nameHasWord(v.name, kMelodyWords); })) {
        // Without forcing, a voice named like a melody wins even over higher scores; only when
        // none is so named does the top score win.
        pickFirst([](const Voice&) { return true; });
    }
    if (chosen.empty()) {
        return chosen;
    }
    // Further voices are added in score order up to count, but only those whose mean key is at
    // least kDistinctRegister away from every chosen voice. A melody at 72 therefore rejects a
    // candidate at 68. c != i keeps a voice from being added twice.
    for (std::size_t i : order) {
        // A count of 1 or less yields the melody alone.
        if (static_cast<int>(chosen.size()) >= count) {
            break;
        }
        const double mean = meanKey(score.voices[i]);
        const bool distinct = std::all_of(chosen.begin(), chosen.end(), [&](std::size_t c) {
            return c != i && std::abs(meanKey(score.voices[c]) - mean) >= kDistinctRegister;
        });
        if (distinct) {
            chosen.push_back(i);
        }
    }
    return chosen;
}

// ---- Monophonic -------------------------------------------------------------------------------

std::vector<Note> monophonic(std::vector<Note> notes) {
    // The same order as in normalise: by onset, highest key first.
    std::stable_sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) {
        return a.start != b.start ? a.start < b.start : a.key > b.key;
    });
    std::vector<Note> out;
    out.reserve(notes.size());
    for (const Note& n : notes) {
        // Only the highest note of each onset is kept.
        if (!out.empty() && out.back().start == n.start) {
            continue; // a lower note of the same onset
        }
        // A note still sounding at the next onset is cut to end there: a note at 0 lasting 480,
        // followed by an onset at 240, keeps 240.
        if (!out.empty() && out.back().start + out.back().length > n.start) {
            out.back().length = n.start - out.back().start;
        }
        out.push_back(n);
    }
    return out;
}

// ---- Quantise ---------------------------------------------------------------------------------

uint32_t chooseGrid(std::span<const Note> notes, const Target& target) {
    // A grid of 1 makes quantise pass the notes through unchanged.
    if (target.grids.empty()) {
        return 1;
    }
    for (uint32_t grid : target.grids) {
        std::size_t off = 0;
        for (const Note& n : notes) {
            const uint64_t r = n.start % grid;
            // An onset is off when its distance to the nearest grid point exceeds grid / 6. On
            // grid 120, onset 140 (distance 20, times 6 = 120) is on, and onset 145 (25, times 6 =
            // 150) is off.
            if (std::min<uint64_t>(r, grid - r) * kGridTolerance > grid) {
                ++off;
            }
        }
        if (static_cast<double>(off) <= kGridOffShare * static_cast<double>(notes.size())) {
            return grid;
        }
    }
    // When no grid fits, the last and finest is used.
    return target.grids.back();
}

namespace {

/// True when the target can write `ticks` of silence.
bool silenceWritable(uint64_t ticks, const Target& target) {
    // Without lengths any silence is writable.
    if (ticks == 0 || target.lengths.empty()) {
        return true;
    }
    uint64_t left = ticks;
    // Reduces the remainder modulo each length, taken from the end of the list. With entries 60,
    // 120 and 240, a silence of 300 gives 300 % 240 = 60, then 60 % 120 = 60, then 60 % 60 = 0, so
    // it is writable.
    for (auto it = target.lengths.rbegin(); it != target.lengths.rend() && left > 0; ++it) {
        left %= *it;
    }
    return left == 0;
}

} // namespace

uint32_t fittingLength(uint64_t span, const Target& target) {
    // Without lengths the span itself is used, capped at the uint32_t maximum.
    if (target.lengths.empty()) {
        return static_cast<uint32_t>(
            std::min<uint64_t>(span, std::numeric_limits<uint32_t>::max()));
    }
    // Returns the first length from the end of the list that fits the span and leaves a writable
    // remainder; 0 when there is none.
    for (auto it = target.lengths.rbegin(); it != target.lengths.rend(); ++it) {
        if (*it <= span && silenceWritable(span - *it, target)) {
            return *it;
        }
    }
    return 0;
}

std::vector<Note> quantise(std::span<const Note> notes, uint32_t grid, const Target& target) {
    std::vector<Note> out;
    // With no grids, or a grid of 1 or less, the notes pass through unchanged.
    if (target.grids.empty() || grid <= 1) {
        out.assign(notes.begin(), notes.end());
        return out;
    }
    // Onsets first: rounded absolutely; two notes meeting on one grid point keep the higher.
    std::vector<Note> placed;
    placed.reserve(notes.size());
    for (const Note& n : notes) {
        Note q = n;
        q.start = roundTo(n.start, grid);
        // Only the previously placed note is compared, so this merges notes that are adjacent in
        // the input and land on one point.
        if (!placed.empty() && placed.back().start == q.start) {
            if (q.key > placed.back().key) {
                placed.back() = q;
            }
            continue;
        }
        placed.push_back(q);
    }
    for (std::size_t i = 0; i < placed.size(); ++i) {
        Note q = placed[i];
        const uint64_t rawEnd = q.start + q.length;
        // The note's own length rounded to the grid, and never less than one grid.
        const uint64_t sounding = std::max<uint64_t>(roundTo(q.length, grid), grid);
        uint64_t span = sounding;
        uint64_t wanted = sounding;
        if (i + 1 < placed.size()) {
            span = placed[i + 1].start - q.start;
            const uint64_t gap = rawEnd < placed[i + 1].start ? placed[i + 1].start - rawEnd : 0;
            // A gap of at least the longer of an eighth and the grid is kept as a rest, and the
            // note keeps its rounded length within the span. A shorter gap is closed, and the note
            // is asked to reach the next onset.
            wanted =
                gap >= std::max<uint64_t>(kShortestRest, grid) ? std::min(sounding, span) : span;
        }
        uint32_t length = fittingLength(wanted, target);
        // The remainder of the span must be silence the target writes.
        while (length > 0 && !silenceWritable(span - length, target)) {
            // Each step asks for the longest fitting length below the current one, so length
            // strictly falls and the loop ends at 0 at the latest.
            length = fittingLength(length - 1, target);
        }
        if (length == 0) {
            continue; // cannot happen on the target's own grids; left out rather than guessed
        }
        q.length = length;
        out.push_back(q);
    }
    return out;
}

// ---- Transpose --------------------------------------------------------------------------------

int bestTranspose(std::span<const Note> notes, uint8_t low, uint8_t high) {
    // Counts the notes whose shifted key lies within [low, high].
    const auto inRange = [&](int shift) {
        std::size_t count = 0;
        for (const Note& n : notes) {
            const int k = n.key + shift;
            count += k >= low && k <= high ? 1 : 0;
        }
        return count;
    };
    constexpr int kOctaves = 10;
    int best = 0;
    // Whole-octave shifts up to ten octaves each way are tried first. Strict improvement keeps 0,
    // or the smaller and upward shift, on ties.
    std::size_t bestCount = inRange(0);
    for (int o = 1; o <= kOctaves; ++o) {
        for (int shift : {12 * o, -12 * o}) {
            const std::size_t c = inRange(shift);
            if (c > bestCount) {
                best = shift;
                bestCount = c;
            }
        }
    }
    // Only when no octave shift fits every note are semitone shifts tried, and they replace the
    // octave choice only when strictly more notes fit. For the range 60–72 with notes 59 and 71,
    // shift 0 fits one note and +1 fits both.
    if (bestCount < notes.size()) {
        for (int d = 1; d <= kMaxShift; ++d) {
            for (int shift : {d, -d}) {
                const std::size_t c = inRange(shift);
                if (c > bestCount) {
                    best = shift;
                    bestCount = c;
                }
            }
        }
    }
    return best;
}

void transpose(std::vector<Note>& notes, int shift, uint8_t low, uint8_t high) {
    for (Note& n : notes) {
        int k = n.key + shift;
        // Keys are folded by octaves into the range only when it holds all twelve pitch classes.
        // They are then folded into 0..kMaxKey.
        if (low <= high && high - low >= 11) {
            while (k < low) {
                k += 12;
            }
            while (k > high) {
                k -= 12;
            }
        }
        while (k < 0) {
            k += 12;
        }
        while (k > smf::kMaxKey) {
            k -= 12;
        }
        n.key = static_cast<uint8_t>(k);
    }
}

// ---- Title ------------------------------------------------------------------------------------

std::string makeTitle(const Score& score, const std::string& songName, const Voice& melody,
                      std::size_t fewest, std::size_t most) {
    // Drops control characters below space and DEL, keeping bytes from 0x80 up, then trims spaces
    // at both ends.
    const auto clean = [](const std::string& text) {
        std::string out;
        for (char c : text) {
            const auto u = static_cast<unsigned char>(c);
            if (u >= 0x20 && u != 0x7F) {
                out.push_back(c);
            }
        }
        const std::size_t first = out.find_first_not_of(' ');
        if (first == std::string::npos) {
            return std::string{};
        }
        out = out.substr(first, out.find_last_not_of(' ') - first + 1);
        return out;
    };
    std::string title;
    // The first candidate that is non-empty after cleaning: the first track name, then the song
    // name, then the melody voice's name.
    for (const std::string* candidate : {&score.firstTrackName, &songName, &melody.name}) {
        title = clean(*candidate);
        if (!title.empty()) {
            break;
        }
    }
    if (title.empty()) {
        title = kDefaultTitle;
    }
    // Cut to most, then trailing spaces dropped: with most 5, "Ring tone" becomes "Ring " and then
    // "Ring".
    if (title.size() > most) {
        title.resize(most);
        title = title.substr(0, title.find_last_not_of(' ') + 1);
    }
    // Padded with spaces up to fewest, so "Ring" with fewest 5 gets its space back.
    while (title.size() < fewest) {
        title.push_back(' ');
    }
    return title;
}

// ---- Hook -------------------------------------------------------------------------------------

std::optional<std::size_t> findHook(std::span<const Note> melody) {
    const std::size_t n = std::min(melody.size(), kMaxHookNotes);
    // Two notes match when pitch and the time to the next onset agree.
    const auto same = [&](std::size_t a, std::size_t b) {
        if (melody[a].key != melody[b].key) {
            return false;
        }
        const uint64_t ia =
            a + 1 < melody.size() ? melody[a + 1].start - melody[a].start : melody[a].length;
        const uint64_t ib =
            b + 1 < melody.size() ? melody[b + 1].start - melody[b].start : melody[b].length;
        return ia == ib;
    };
    std::size_t bestLength = 0;
    std::size_t bestStart = 0;
    // shift is the distance between the two occurrences. Shorter shifts cannot reach
    // kMinHookNotes, because the run is capped at the shift.
    for (std::size_t shift = kMinHookNotes; shift < n; ++shift) {
        std::size_t run = 0;
        for (std::size_t i = 0; i + shift < n; ++i) {
            // run counts the consecutive matching pairs that end at i.
            run = same(i, i + shift) ? run + 1 : 0;
            // Occurrences must not overlap: a run never grows past the shift.
            const std::size_t length = std::min(run, shift);
            // The first note of the earlier occurrence.
            const std::size_t start = i + 1 - length;
            // The longest repeat wins, and equal lengths go to the earliest start.
            if (length > bestLength || (length == bestLength && length > 0 && start < bestStart)) {
                bestLength = length;
                bestStart = start;
            }
        }
    }
    // Without a repeat of at least kMinHookNotes notes there is no hook.
    if (bestLength < kMinHookNotes) {
        return std::nullopt;
    }
    return bestStart;
}

} // namespace tonebridge::fit
