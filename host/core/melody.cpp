/*
 * Turns a decoded song into notes timed in seconds for display. Clock maps ticks to seconds, at a
 * fixed rate for a time-code division or piecewise along the tempo map; melodyOfView sums up each
 * track and lists every note sorted by start. previewMelody runs the decode, filter and code
 * pipeline with taps and converts the source and arranged songs it captures. withOption and
 * optionValue edit an options text of key=value words.
 */
#include "tonebridge/core/melody.h"

#include "pipeline.h"
#include "tonebridge/core/preview.h"
#include "tonebridge/song_tools.h"

#include <algorithm>
#include <new>

namespace tonebridge::core {

namespace {

constexpr uint32_t kDefaultMicrosPerQuarter = 500000;
constexpr double kMicrosPerSecond = 1e6;
/// A time-code division: the high byte holds minus the frames per second.
constexpr uint16_t kTimeCodeBit = 0x8000;

/// Ticks to seconds along a tempo map.
class Clock {
public:
    explicit Clock(const SongView& view) {
        if ((view.division & kTimeCodeBit) != 0) {
            // Example: (0x100 - 25) << 8 | 40 has a high byte of -25 and 40 ticks a frame, so each
            // tick is 1/1000 s.
            const int fps = -static_cast<int8_t>(view.division >> 8);
            const int perFrame = view.division & 0xFF;
            // A zero rate or zero ticks a frame leaves m_timeCode 0, so at() falls back to the
            // default tempo with a division of 1.
            m_timeCode = fps > 0 && perFrame > 0 ? 1.0 / (fps * perFrame) : 0;
            return;
        }
        // A zero division is read as 1 so secondsFor never divides by zero.
        m_division = view.division == 0 ? 1 : view.division;
        uint32_t tick = 0;
        double seconds = 0;
        uint32_t micros = kDefaultMicrosPerQuarter;
        // Expects tempos in rising tick order; each step stores the seconds elapsed at its tick.
        // With 480 ticks a quarter, 500000 at 0 and 1000000 at 480, tick 960 is 0.5 + 1.0 = 1.5 s.
        for (const ViewTempo& tempo : view.tempos) {
            seconds += secondsFor(tempo.tick - tick, micros);
            tick = tempo.tick;
            micros = tempo.microsPerQuarter;
            m_steps.push_back({tick, seconds, micros});
        }
    }

    double at(uint32_t tick) const {
        if (m_timeCode > 0) {
            return tick * m_timeCode;
        }
        // Finds the last step at or before tick; ticks before the first step use the default tempo
        // from tick 0.
        auto step = std::upper_bound(m_steps.begin(), m_steps.end(), tick,
                                     [](uint32_t t, const Step& s) { return t < s.tick; });
        if (step == m_steps.begin()) {
            return secondsFor(tick, kDefaultMicrosPerQuarter);
        }
        --step;
        return step->seconds + secondsFor(tick - step->tick, step->micros);
    }

private:
    struct Step {
        uint32_t tick;
        double seconds;
        uint32_t micros;
    };
    double secondsFor(uint32_t ticks, uint32_t micros) const {
        // Worked in double, so ticks times micros cannot overflow 32 bits.
        return static_cast<double>(ticks) * micros / m_division / kMicrosPerSecond;
    }
    std::vector<Step> m_steps;
    uint32_t m_division = 1;
    double m_timeCode = 0;
};

bool isSeparator(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == ';';
}

/// The "key=value" words of an options text.
std::vector<std::string_view> wordsOf(std::string_view options) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < options.size()) {
        while (i < options.size() && isSeparator(options[i])) {
            ++i;
        }
        const std::size_t begin = i;
        while (i < options.size() && !isSeparator(options[i])) {
            ++i;
        }
        if (i > begin) {
            words.push_back(options.substr(begin, i - begin));
        }
    }
    return words;
}

bool hasKey(std::string_view word, std::string_view key) {
    // The '=' must follow the key at once, so track does not match tracks=2, and a bare key never
    // matches.
    return word.size() > key.size() && word.substr(0, key.size()) == key && word[key.size()] == '=';
}

} // namespace

Melody melodyOf(const Song& song) {
    return melodyOfView(viewOf(song));
}

Melody melodyOfView(const SongView& view) {
    const Clock clock(view);
    Melody melody;
    for (std::size_t t = 0; t < view.tracks.size(); ++t) {
        const ViewTrack& track = view.tracks[t];
        MelodyTrack& shown = melody.tracks.emplace_back();
        shown.name = track.name;
        shown.notes = track.notes.size();
        // A track counts as drums only if it has notes and every one is on kDrumChannel.
        shown.drums = !track.notes.empty();
        for (const ViewNote& note : track.notes) {
            shown.drums = shown.drums && note.channel == kDrumChannel;
            const double start = clock.at(note.start);
            const double end = clock.at(note.start + note.length);
            melody.notes.push_back({start, end - start, note.key, static_cast<uint16_t>(t)});
            melody.seconds = std::max(melody.seconds, end);
        }
    }
    // Stable, so notes starting together keep their track order.
    std::stable_sort(melody.notes.begin(), melody.notes.end(),
                     [](const MelodyNote& a, const MelodyNote& b) { return a.start < b.start; });
    return melody;
}

MelodyPreview previewMelody(const PluginRegistry& registry, const std::string& fullPath,
                            const Settings& settings) {
    MelodyPreview preview;
    try {
        const Plugin* coder = registry.coderById(settings.coderdllid);
        // An unregistered coder falls back to the MIDI writer, and the filter step is chosen for
        // that same coder; coded buffers are discarded.
        const int32_t coderId = coder != nullptr ? settings.coderdllid : kMidiWriterId;
        SongTaps taps;
        BufferSet unused;
        decodeAndCode(registry, sourceOf(registry, fullPath), registry.coderById(coderId),
                      filterStepOf(registry, settings, coderId), preview.messages, unused, &taps);
        if (taps.source) {
            preview.decoded = true;
            preview.source = melodyOfView(*taps.source);
        }
        if (taps.arranged) {
            preview.arranged = true;
            preview.arrangement = melodyOfView(*taps.arranged);
        }
    } catch (const std::bad_alloc&) {
        // Only running out of memory becomes a message; other exceptions leave the function.
        preview.messages.push_back({kErrOutOfMemory, false});
    }
    return preview;
}

std::string withOption(std::string_view options, std::string_view key, std::string_view value) {
    std::string result;
    for (std::string_view word : wordsOf(options)) {
        if (!hasKey(word, key)) {
            // Separators become single spaces, every word with the key is dropped and the new pair
            // goes last; an empty value only removes.
            result.append(result.empty() ? "" : " ").append(word);
        }
    }
    if (!value.empty()) {
        result.append(result.empty() ? "" : " ").append(key).append("=").append(value);
    }
    return result;
}

std::string optionValue(std::string_view options, std::string_view key) {
    std::string value;
    for (std::string_view word : wordsOf(options)) {
        if (hasKey(word, key)) {
            // The last matching word wins, and a missing key gives an empty string.
            value = word.substr(key.size() + 1);
        }
    }
    return value;
}

} // namespace tonebridge::core
