// The whole filter: pass a song that already suits its target through unchanged, otherwise run
// the arranging steps, fit the target, check the result with the target's trial and report.
#include "ringtone_fit.h"
#include "fit_options.h"

#include "tonebridge/plugin_support.h"
#include "tonebridge/smf.h"
#include "tonebridge/song_tools.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace tonebridge::fit {

namespace {
/// "track 1 channel 14", or "channel 14" without a track.
std::string voiceLabel(std::optional<int> track, int channel) {
    return (track ? "track " + std::to_string(*track) + " " : std::string()) + "channel " +
           std::to_string(channel);
}
} // namespace
namespace {

/// Extra voices are added only while the window keeps this share of the melody-only length.
constexpr double kVoiceWindowShare = 0.75;
// Converts the ringtone length in seconds to microseconds so it can be compared with
// soundingMicros and turned into ticks.
constexpr uint64_t kMicrosPerSecond = 1000000;

// Every refusal goes through here: the message is set, kStatusFailed is returned and *filtered is
// never written.
int32_t refuse(char** message, const std::string& text) {
    setMessage(message, text.c_str());
    return kStatusFailed;
}

/// The target description as this build reads it: fields beyond the host's size are absent.
TbFilterTarget readTarget(const TbFilterTarget& target) {
    // The host may be built with a smaller TbFilterTarget; only target.size bytes are copied and
    // every field past them keeps its zero value, which later code reads as absent.
    TbFilterTarget out{};
    std::memcpy(&out, &target, std::min<std::size_t>(target.size, sizeof out));
    // After the copy the struct is full-sized for this build, so size is set to match what it now
    // holds.
    out.size = sizeof out;
    return out;
}

/// The target's trial: whether its coder takes a candidate, within the budget.
class Trial {
public:
    // The budget comes from the target's profile; 0 means the trial's answer alone decides.
    Trial(const TbFilterTarget& target, uint32_t budgetBytes)
        : m_target(target), m_budget(budgetBytes) {}

    bool available() const { return m_target.trial != nullptr; }

    /// True when the coder takes song (always, with no trial to ask); refusal gets its words.
    bool takes(const Song& song, std::string* refusal = nullptr) const {
        if (!available()) {
            return true;
        }
        uint32_t bytes = 0;
        char* text = nullptr;
        // Status 0 means the coder accepts; bytes receives the coded size and text an optional
        // explanation, which is released with std::free below.
        const int32_t status = m_target.trial(m_target.context, &song, &bytes, &text);
        if (refusal != nullptr) {
            *refusal = text != nullptr ? text : "";
        }
        std::free(text);
        // An accepted song that is over the budget gets its size as the refusal instead, e.g. a
        // budget of 2000 and 2100 coded bytes gives "2100 bytes" and a false result.
        if (status == 0 && m_budget > 0 && bytes > m_budget && refusal != nullptr) {
            *refusal = std::to_string(bytes) + " bytes";
        }
        return status == 0 && (m_budget == 0 || bytes <= m_budget);
    }

private:
    TbFilterTarget m_target;
    uint32_t m_budget;
};

/// Microseconds from the start of the song to the end of its last note, by its tempo map;
/// nothing for a time-code division.
std::optional<uint64_t> soundingMicros(const Song& song) {
    const SongView view = viewOf(song);
    // A zero or time-code division gives no ticks-per-quarter scale, so no length is known and the
    // caller does not pass the song through unchanged.
    if (view.division == 0 || (view.division & smf::kTimecodeDivision) != 0) {
        return std::nullopt;
    }
    uint64_t end = 0;
    for (const ViewTrack& track : view.tracks) {
        for (const ViewNote& n : track.notes) {
            // end is the latest tick at which any note stops sounding, over all tracks.
            end = std::max<uint64_t>(end, uint64_t{n.start} + n.length);
        }
    }
    uint64_t micros = 0;
    uint64_t tick = 0;
    uint64_t tempo = smf::kDefaultTempoMicros;
    // Each tempo before end closes a segment timed at the previous tempo; a tempo at or after end
    // adds nothing and stops the walk.
    for (const ViewTempo& t : view.tempos) {
        if (t.tick >= end) {
            break;
        }
        // Example at division 480 with end 960: the default 500000 µs runs to a change at tick 480
        // (500000 µs), then 250000 µs per quarter for the last 480 ticks adds 250000, giving
        // 750000.
        micros += (t.tick - tick) * tempo / view.division;
        tick = t.tick;
        tempo = t.microsPerQuarter;
    }
    return micros + (end - tick) * tempo / view.division;
}

/// The tempo (microseconds a quarter) nearest to micros that the target writes.
uint32_t targetTempo(uint32_t micros, const Target& target) {
    // The floor of 1 keeps the division defined for a zero tempo.
    const uint32_t bpm = smf::kMicrosPerMinute / std::max<uint32_t>(micros, 1);
    uint32_t wanted = bpm;
    if (!target.tempos.empty()) {
        // With a list of tempos the nearest one wins; on a tie min_element keeps the first, so for
        // {100, 120, 140} a bpm of 130 gives 120.
        wanted = *std::min_element(target.tempos.begin(), target.tempos.end(),
                                   [&](uint16_t a, uint16_t b) {
                                       const auto distance = [&](uint16_t t) {
                                           return std::abs(int64_t{t} - int64_t{bpm});
                                       };
                                       return distance(a) < distance(b);
                                   });
    } else if (target.maxTempo > 0) {
        // With only a range, bpm is clamped into it; minTempo 0 counts as 1 so the lower bound is
        // never zero.
        wanted = std::clamp(bpm, std::max<uint32_t>(target.minTempo, 1), target.maxTempo);
    }
    // When no change was needed the original microseconds are returned, avoiding the rounding of a
    // bpm round trip.
    return wanted == bpm ? micros : smf::kMicrosPerMinute / wanted;
}

// The coder's last refusal text, when there is one, is appended so the user sees why even the
// first note failed.
std::string nothingFits(const std::string& refusal) {
    return refusal.empty() ? std::string(kMsgNothingFits)
                           : std::string(kMsgNothingFits) + ": " + refusal;
}

std::string clock(uint64_t ticks, uint32_t tempoMicros) {
    // Ticks become whole seconds at kDivision ticks per quarter, truncated, then minutes and
    // seconds: 90 seconds prints "1:30".
    const uint64_t seconds = ticks * tempoMicros / kDivision / kMicrosPerSecond;
    char text[32];
    std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(seconds / 60),
                  static_cast<unsigned long long>(seconds % 60));
    return text;
}

/// A timing change as the note value it stays within: "1/32", or "none".
/// The largest onset change as a note value and in milliseconds at the arrangement's tempo:
/// "1/64 (16 ms)".
std::string timingChange(uint64_t ticks, uint32_t tempoMicros) {
    if (ticks == 0) {
        return "none";
    }
    // Milliseconds of the change at the arrangement's tempo, truncated.
    const uint64_t millis = ticks * tempoMicros / kDivision / 1000;
    const std::string inTime = " (" + std::to_string(millis) + " ms)";
    const uint64_t whole = 4 * kDivision;
    // Tries 1/128 up to 1/1 and returns the shortest note value that still covers the change: a
    // change of a sixteenth (kDivision / 4 ticks) first passes at parts 16.
    for (uint64_t parts = 128; parts >= 1; parts /= 2) {
        if (ticks * parts <= whole) {
            return "1/" + std::to_string(parts) + inTime;
        }
    }
    // Changes longer than a whole note are counted in four-quarter units, rounded up.
    return std::to_string((ticks + whole - 1) / whole) + " bars" + inTime;
}

uint64_t maxTimingChange(const std::vector<Note>& notes) {
    uint64_t most = 0;
    for (const Note& n : notes) {
        // The absolute distance between the quantised onset and the onset before quantising, taken
        // without signed arithmetic.
        most = std::max(most, n.start > n.sourceStart ? n.start - n.sourceStart
                                                      : n.sourceStart - n.start);
    }
    return most;
}

// The chosen arrangement together with the number of melody notes fitBudget kept, used by the
// report.
struct Plan {
    Arrangement arrangement;
    std::size_t kept = 0;
};

} // namespace

std::size_t countNoteOns(const Song& song) {
    std::size_t count = 0;
    // A song missing any of these arrays counts as having no notes; a track with a null event
    // array is skipped.
    if (song.header == nullptr || song.tracks == nullptr || song.eventCounts == nullptr) {
        return 0;
    }
    for (uint16_t t = 0; t < song.header->trackCount; ++t) {
        const SongEvent* events = song.tracks[t];
        for (uint16_t e = 0; events != nullptr && e < song.eventCounts[t]; ++e) {
            const SongEvent& ev = events[e];
            // Counts a raw event as a sounding note-on when its kind is note-on and its third
            // byte, the velocity, is above zero; length 3 guarantees both bytes exist.
            count += ev.data != nullptr && ev.length >= 3 &&
                             (ev.data[0] & smf::kKindMask) == smf::kNoteOn && ev.data[2] > 0
                         ? 1
                         : 0;
        }
    }
    return count;
}

int32_t filter(const Song* song, int32_t targetId, const char* options, Song** filtered,
               char** message) {
    // Only size and coderId are set: profile and trial stay null, so targetOf yields the any-Song
    // target and the Trial reports itself unavailable.
    TbFilterTarget target{};
    target.size = sizeof target;
    target.coderId = targetId;
    return filterFor(song, &target, options, filtered, message);
}

int32_t filterFor(const Song* song, const TbFilterTarget* targetIn, const char* optionText,
                  Song** filtered, char** message) {
    // With nowhere to put a result the call fails at once, without a message.
    if (filtered == nullptr) {
        return kStatusFailed;
    }
    if (song == nullptr || song->header == nullptr || targetIn == nullptr) {
        return refuse(message, kMsgNoSong);
    }
    try {
        const TbFilterTarget described = readTarget(*targetIn);
        const Target target = targetOf(described.profile);
        const Trial trial(described, target.budgetBytes);
        Options options;
        std::string error;
        // Parsed against the target so the voices and tempo values are bounded by what it writes.
        if (!parseOptions(optionText, target, options, error)) {
            return refuse(message, error);
        }
        // Counted before anything is built: a huge song costs no memory before its refusal.
        if (const std::size_t notes = countNoteOns(*song); notes > kMaxInputNotes) {
            return refuse(message,
                          kMsgTooManyNotes + std::to_string(notes) + kMsgTooManyNotesLimit);
        }
        // The length option overrides the profile's ringtone length; 0 means the whole song.
        const uint32_t seconds = options.length.value_or(target.ringtoneSeconds);
        // A song its target already takes, within the ringtone length, needs no change.
        const bool passThrough = !options.overrides() && trial.available() && [&] {
            if (seconds > 0) {
                const auto micros = soundingMicros(*song);
                // An unknown length (time-code division) or one over the limit, e.g. 31 s of song
                // for 30 s, sends the song to be arranged.
                if (!micros || *micros > uint64_t{seconds} * kMicrosPerSecond) {
                    return false;
                }
            }
            return trial.takes(*song);
        }();
        if (passThrough) {
            // Even an unchanged song is returned as a new copy, so the caller always owns
            // *filtered.
            Song* copy = copySong(*song);
            if (copy == nullptr) {
                return refuse(message, kMsgNoMemory);
            }
            *filtered = copy;
            setMessage(message, target.lengths.empty() ? kMsgAnySongUnchanged : kMsgUnchanged);
            return kStatusOk;
        }

        Score score;
        if (!normalise(*song, score, error)) {
            return refuse(message, error);
        }
        std::optional<int> forced;
        std::optional<int> forcedChannel;
        // Options are 1-based; voices count from 0, so both are shifted before matching.
        if (options.track || options.channel) {
            if (options.track) {
                forced = *options.track - 1;
            }
            if (options.channel) {
                forcedChannel = *options.channel - 1;
            }
            // A voice must match every given option: track alone, channel alone, or both.
            if (std::none_of(score.voices.begin(), score.voices.end(), [&](const Voice& v) {
                    return (!forced || v.track == *forced) &&
                           (!forcedChannel || v.channel == *forcedChannel);
                })) {
                return refuse(message,
                              options.channel
                                  ? kMsgNoSuchChannel + voiceLabel(options.track, *options.channel)
                                  : kMsgNoSuchTrack + std::to_string(*options.track));
            }
        }
        // Voices are kept between 1 and kMaxVoicesOption whether they come from the option or the
        // profile.
        const int most = std::clamp(options.voices.value_or(target.maxVoices), 1, kMaxVoicesOption);
        const std::vector<std::size_t> candidates =
            chooseVoices(score, most, forced, forcedChannel);
        // chooseVoices puts the melody first, so candidate 0 is the melody voice.
        const Voice& melodyVoice = score.voices[candidates.front()];

        std::vector<std::vector<Note>> lines;
        for (std::size_t c : candidates) {
            lines.push_back(monophonic(score.voices[c].notes));
        }
        // The grid is picked from the melody alone and then applied to every line, so all voices
        // share one grid.
        const uint32_t grid = chooseGrid(lines.front(), target);
        for (auto& line : lines) {
            line = quantise(line, grid, target);
        }
        int shift = options.transpose.value_or(0);
        const bool singleRange = target.lowKey <= target.highKey;
        // An explicit transpose wins; without a single range (lowKey above highKey) the shift
        // stays the option's value or 0.
        if (singleRange && !options.transpose) {
            shift = bestTranspose(lines.front(), target.lowKey, target.highKey);
        }

        Arrangement whole;
        whole.title = target.keepsTitle
                          ? makeTitle(score, song->name != nullptr ? song->name : "", melodyVoice,
                                      target.titleMin, target.titleMax)
                          : makeTitle(score, song->name != nullptr ? song->name : "", melodyVoice);
        // A tempo option in beats per minute is turned into microseconds, then snapped to a tempo
        // the target writes.
        whole.tempoMicros = targetTempo(
            options.tempo ? smf::kMicrosPerMinute / *options.tempo : score.tempoMicros, target);
        const uint64_t lengthTicks =
            seconds > 0 ? uint64_t{seconds} * kMicrosPerSecond * kDivision / whole.tempoMicros : 0;
        std::string refusal;
        // Each candidate is built into a Song and put to the trial; the latest refusal text is
        // kept for the messages below.
        const Fits fits = [&](const Arrangement& candidate) {
            if (!trial.available()) {
                return true;
            }
            const SongPtr trialSong(toSong(candidate, song->name, seconds > 0));
            if (!trialSong) {
                // A failed build is rethrown as bad_alloc so it reaches the catch and becomes the
                // no-memory refusal instead of reading as "does not fit".
                throw std::bad_alloc();
            }
            return trial.takes(*trialSong, &refusal);
        };
        whole.beatsPerBar = score.beatsPerBar;
        whole.beatUnitPower = score.beatUnitPower;
        whole.hasTimeSignature = score.hasTimeSignature;

        std::size_t first = 0;
        bool hookMissing = false;
        // A song with no hook falls back to note 0, and the report says so.
        if (options.section == Section::Hook) {
            const auto hook = findHook(lines.front());
            hookMissing = !hook;
            first = hook.value_or(0);
        }

        // Try one voice, then more while the window stays long enough (or as asked).
        std::optional<Plan> plan;
        uint64_t melodyOnlyLength = 0;
        // With a voices option only the full count is tried; otherwise one voice first, then more.
        const std::size_t lowestCount = options.voices ? lines.size() : 1;
        for (std::size_t count = lowestCount; count <= lines.size(); ++count) {
            Arrangement a = whole;
            for (std::size_t v = 0; v < count; ++v) {
                std::vector<Note> line = lines[v];
                // The single voice goes into the phone's range; several keep theirs.
                if (count == 1 && singleRange) {
                    transpose(line, shift, target.lowKey, target.highKey);
                } else {
                    // Several voices get only the explicit transpose and the per-voice range, not
                    // the melody's best shift.
                    transpose(line, options.transpose.value_or(0), target.voiceLowKey,
                              target.voiceHighKey);
                }
                a.voices.push_back(std::move(line));
                a.programs.push_back(score.voices[candidates[v]].program);
            }
            std::size_t kept = 0;
            auto fitted = fitBudget(a, first, target, fits, lengthTicks, kept);
            // A count that fits nothing moves on to the next; only the last count, with no earlier
            // plan, ends in a refusal.
            if (!fitted) {
                if (!plan && count == lines.size()) {
                    return refuse(message, nothingFits(refusal));
                }
                continue;
            }
            uint64_t length = 0;
            // The window's length is the end of its last melody note.
            for (const Note& n : fitted->voices[0]) {
                length = std::max(length, n.start + n.length);
            }
            // The first fit sets the melody-only length; a later count replaces the plan while its
            // window keeps 75%: with 1000 ticks alone, 800 ticks for two voices is kept and 700
            // for three stops the loop.
            if (!plan) {
                melodyOnlyLength = length;
                plan = Plan{std::move(*fitted), kept};
            } else if (options.voices ||
                       static_cast<double>(length) >=
                           kVoiceWindowShare * static_cast<double>(melodyOnlyLength)) {
                plan = Plan{std::move(*fitted), kept};
            } else {
                break;
            }
        }
        if (!plan) {
            return refuse(message, nothingFits(refusal));
        }

        // SongPtr frees the Song on every refusal below; it is handed to the caller only at the
        // end.
        SongPtr result(toSong(plan->arrangement, song->name, seconds > 0));
        if (!result) {
            return refuse(message, kMsgNoMemory);
        }
        // The final Song is checked once more, since toSong builds it anew from the plan.
        if (!trial.takes(*result, &refusal)) {
            return refuse(message, kMsgCoderRefused + refusal);
        }

        // The report.
        const Arrangement& a = plan->arrangement;
        std::string report = kMsgFittedPrefix;
        // Named as the options take it back: with its channel when its track holds several.
        const bool sharedTrack =
            std::any_of(score.voices.begin(), score.voices.end(), [&](const Voice& v) {
                // Another voice on the melody's track with a different channel means the track
                // alone would not name the melody.
                return v.track == melodyVoice.track && v.channel != melodyVoice.channel;
            });
        report += sharedTrack ? voiceLabel(melodyVoice.track + 1, melodyVoice.channel + 1)
                              : "track " + std::to_string(melodyVoice.track + 1);
        if (!melodyVoice.name.empty()) {
            report += " \"" + melodyVoice.name + "\"";
        }
        const std::size_t used = a.voices.size();
        if (used > 1) {
            report += " + " + std::to_string(used - 1) + (used == 2 ? " voice" : " voices");
        }
        if (score.voices.size() > used) {
            const std::size_t dropped = score.voices.size() - used;
            report +=
                ", " + std::to_string(dropped) + (dropped == 1 ? " voice" : " voices") + " dropped";
        }
        if (score.drumNotes > 0) {
            report += ", drums left out";
        }
        // The shift is reported only for a single voice, since only that voice receives it.
        if (used == 1 && shift != 0) {
            report +=
                std::string(", ") + (shift > 0 ? "+" : "") + std::to_string(shift) + " semitones";
        }
        // from is the bar holding the window's first melody note, where the window starts; to is
        // the end of the melody relative to it.
        const uint64_t bar = barTicks(whole.beatsPerBar, whole.beatUnitPower);
        const uint64_t from =
            first < lines.front().size() ? lines.front()[first].start / bar * bar : 0;
        uint64_t to = 0;
        for (const Note& n : a.voices[0]) {
            to = std::max(to, n.start + n.length);
        }
        // Every note of the melody voice counts, those lost to chords and the grid included.
        report += ", " + std::to_string(plan->kept) + " of " +
                  std::to_string(melodyVoice.notes.size()) + " notes (" +
                  clock(from, a.tempoMicros) + "-" + clock(from + to, a.tempoMicros) + ")";
        // Measured on the melody only.
        report +=
            ", max timing change " + timingChange(maxTimingChange(a.voices[0]), a.tempoMicros);
        if (score.tempoChanges > 0) {
            report += ", tempo folded into one";
        }
        if (options.section == Section::Hook) {
            report += hookMissing ? ", no repeated section: from the start" : ", from the hook";
        }
        *filtered = result.release();
        setMessage(message, report.c_str());
        return kStatusOk;
    } catch (const std::bad_alloc&) {
        return refuse(message, kMsgNoMemory);
    }
}

} // namespace tonebridge::fit
