/*
 * Renders a Song into one encoded audio file held in memory. The events of every track are merged
 * into time order, timed by a Clock that follows tempo changes, played through a FluidSynth
 * synthesizer and passed block by block by a Renderer into an AudioSink (libsndfile for WAV, FLAC
 * and MP3, the FFmpeg sink for M4r and Ogg Vorbis) that writes into a growing MemoryFile. encode
 * turns allocation failure into a message; encodeSong refuses songs without notes or a usable
 * division, chooses where a ringtone or M4r file is cut, finds a sound font and hands the finished
 * block over as a one-buffer set allocated with malloc.
 */
#include "audio_render.h"
#include "audio_sink.h"

#include "tonebridge/plugin_support.h"
#include "tonebridge/smf.h"

#include <fluidsynth.h>
#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

namespace tonebridge::audio {

namespace {

/// Debian's General MIDI fonts: the default-GM alternatives link first (it names whichever
/// of fluid-soundfont-gm and timgm6mb-soundfont the system prefers), then the packages' own
/// files. The compressed .sf3 forms come last: they load far more slowly.
constexpr std::array<const char*, 7> kSoundFontCandidates = {
    "/usr/share/sounds/sf2/default-GM.sf2", "/usr/share/sounds/sf2/FluidR3_GM.sf2",
    "/usr/share/sounds/sf2/TimGM6mb.sf2",   "/usr/share/soundfonts/default.sf2",
    "/usr/share/soundfonts/FluidR3_GM.sf2", "/usr/share/sounds/sf3/default-GM.sf3",
    "/usr/share/sounds/sf3/FluidR3_GM.sf3"};

// FluidSynth setting names, applied in Synth::create before the synthesizer is made.
constexpr const char* kSettingSampleRate = "synth.sample-rate";
constexpr const char* kSettingGain = "synth.gain";
constexpr const char* kSettingThreads = "synth.cpu-cores";
constexpr const char* kSettingDynamicSamples = "synth.dynamic-sample-loading";

constexpr double kMicrosPerSecond = 1.0e6;
/// Time-code divisions: the top byte is minus the frames per second; -29 stands for 29.97.
constexpr int kDropFrameRate = 29;
constexpr double kDropFrameFps = 29.97;
/// Room the compressed formats start with; the output grows by doubling.
constexpr std::size_t kInitialCompressedCapacity = 64 * 1024;
/// WAV header and a margin for its chunks.
constexpr std::size_t kWaveHeaderRoom = 256;
/// All notes off on every channel.
constexpr int kAllChannels = -1;
// A bend is 14 bits from two 7-bit data bytes, the first byte low: 0x00 then 0x40 gives 0x2000,
// the centre.
constexpr int kPitchBendDataBits = 7;

/// The synthesizer logs to stderr by default; a plug-in prints nothing.
void silenceSynthLog() {
    // A null function for each level drops that level's messages; call_once does this once per
    // process even under concurrent calls.
    static std::once_flag once;
    std::call_once(once, [] {
        for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level) {
            fluid_set_log_function(level, nullptr, nullptr);
        }
    });
}

// message may be null, in which case nothing is stored.
void setError(char** message, const std::string& text) {
    setMessage(message, text.c_str());
}

// ---- The melody as one stream of events ------------------------------------------------------

struct TimedEvent {
    // Absolute tick from the track's start: the sum of the deltas up to and including this event.
    uint64_t tick;
    // Points into the Song's own arrays, so the list is usable only while the Song lives.
    const SongEvent* event;
};

/// Every event carrying bytes, over all tracks, in time order (a stable merge: at one tick,
/// earlier tracks first, and each track in its own order).
std::vector<TimedEvent> mergedEvents(const Song& song) {
    // A Song missing its header, track array or count array gives an empty list.
    std::vector<TimedEvent> events;
    if (song.header == nullptr || song.tracks == nullptr || song.eventCounts == nullptr) {
        return events;
    }
    // trackCount bounds both the track array and the count array; a null track is skipped.
    for (uint16_t t = 0; t < song.header->trackCount; ++t) {
        const SongEvent* track = song.tracks[t];
        if (track == nullptr) {
            continue;
        }
        uint64_t tick = 0;
        for (uint16_t e = 0; e < song.eventCounts[t]; ++e) {
            tick += track[e].delta;
            events.push_back({tick, &track[e]});
        }
    }
    // stable_sort keeps the order of events that share a tick: earlier tracks first, and within a
    // track the note-off and note-on at one tick stay as written.
    std::stable_sort(events.begin(), events.end(),
                     [](const TimedEvent& a, const TimedEvent& b) { return a.tick < b.tick; });
    return events;
}

// A note-on with velocity 0 acts as a note-off and does not count as the first note.
bool isNoteOn(const SongEvent& event) {
    return event.data != nullptr && event.length >= 3 &&
           (event.data[0] & smf::kKindMask) == smf::kNoteOn && (event.data[2] & smf::kDataMask) > 0;
}

/// The tempo an event sets, or 0.
uint32_t tempoOf(const SongEvent& event) {
    // Only the shape FF 51 03 tt tt tt counts; anything else gives 0, which setTempo ignores. For
    // example 07 A1 20 is 500000 microseconds, 120 beats per minute.
    if (event.data == nullptr || event.length < 6 || event.data[0] != smf::kMeta ||
        event.data[1] != smf::kMetaTempo || event.data[2] != 3) {
        return 0;
    }
    return (uint32_t{event.data[3]} << 16) | (uint32_t{event.data[4]} << 8) | event.data[5];
}

/// Ticks to seconds under the tempo changes met so far, walked in time order.
class Clock {
public:
    // Under a time-code division each tick lasts a fixed time and tempo events are ignored;
    // otherwise the division is ticks per quarter note, starting at the default tempo.
    explicit Clock(uint16_t division) {
        if ((division & 0x8000) != 0) {
            // The top byte read as signed is minus the rate: 0xE250 is 30 frames a second of 80
            // ticks, 2400 ticks a second.
            const int fps = -static_cast<int8_t>(division >> 8);
            const double rate = fps == kDropFrameRate ? kDropFrameFps : fps;
            const int ticksPerFrame = division & 0xFF;
            // A zero rate or zero ticks per frame, like a zero ticks-per-quarter division, leaves
            // m_secondsPerTick 0 and valid() false.
            m_fixed = rate > 0 && ticksPerFrame > 0;
            m_secondsPerTick = m_fixed ? 1.0 / (rate * ticksPerFrame) : 0.0;
        } else {
            m_division = division;
            m_secondsPerTick = secondsPerTick(smf::kDefaultTempoMicros);
        }
    }

    bool valid() const { return m_secondsPerTick > 0.0; }

    // tick must not lie before the last tempo change set; callers walk the events in time order.
    double seconds(uint64_t tick) const {
        return m_baseSeconds + static_cast<double>(tick - m_baseTick) * m_secondsPerTick;
    }

    /// A tempo event at tick (ignored under a time-code division, and when 0).
    void setTempo(uint64_t tick, uint32_t micros) {
        if (m_fixed || micros == 0) {
            return;
        }
        // The time up to this tick is fixed under the old tempo, and the new rate counts only from
        // here: at 480 ticks a quarter, a change to 250000 at tick 960 leaves tick 960 at 1.0 s,
        // and each later tick lasts 0.25/480 s.
        m_baseSeconds = seconds(tick);
        m_baseTick = tick;
        m_secondsPerTick = secondsPerTick(micros);
    }

private:
    double secondsPerTick(uint32_t micros) const {
        // With division 480 at the default tempo a tick lasts 0.5/480 s, about 1.04 ms.
        return m_division == 0 ? 0.0 : micros / kMicrosPerSecond / m_division;
    }
    uint16_t m_division = 0;
    bool m_fixed = false;
    double m_secondsPerTick = 0.0;
    double m_baseSeconds = 0.0;
    uint64_t m_baseTick = 0;
};

// firstNote is the time of the first sounding note-on, end the time of the last event of any kind;
// false only when the division gives no usable clock, which the caller reports.
bool timingOfEvents(uint16_t division, const std::vector<TimedEvent>& events, Timing& timing) {
    timing = Timing{};
    Clock clock(division);
    if (!clock.valid()) {
        return false;
    }
    for (const TimedEvent& timed : events) {
        const double at = clock.seconds(timed.tick);
        if (!timing.hasNotes && isNoteOn(*timed.event)) {
            timing.hasNotes = true;
            timing.firstNote = at;
        }
        timing.end = at;
        clock.setTempo(timed.tick, tempoOf(*timed.event));
    }
    return true;
}

/// Hands a channel message to the synthesizer; other events (meta, system exclusive) and
/// messages cut short are passed over.
void play(fluid_synth_t* synth, const SongEvent& event) {
    // Empty events and events without bytes carry nothing to play.
    if (event.data == nullptr || event.length == 0) {
        return;
    }
    const uint8_t status = event.data[0];
    // Only statuses 0x80 to 0xEF with all their data bytes present are played; an event starting
    // with a data byte is passed over.
    if (status < smf::kStatusBit || status >= smf::kSysEx ||
        event.length < 1 + smf::channelDataBytes(status)) {
        return;
    }
    const int channel = status & smf::kChannelMask;
    const int a = event.data[1] & smf::kDataMask;
    // Program change and channel pressure carry one data byte, so b stays 0 for them.
    const int b = smf::channelDataBytes(status) > 1 ? event.data[2] & smf::kDataMask : 0;
    switch (status & smf::kKindMask) {
    case smf::kNoteOff:
        fluid_synth_noteoff(synth, channel, a);
        break;
    case smf::kNoteOn:
        // Velocity 0 on a note-on ends the note.
        if (b == 0) {
            fluid_synth_noteoff(synth, channel, a);
        } else {
            fluid_synth_noteon(synth, channel, a, b);
        }
        break;
    case smf::kKeyPressure:
        fluid_synth_key_pressure(synth, channel, a, b);
        break;
    case smf::kControlChange:
        fluid_synth_cc(synth, channel, a, b);
        break;
    case smf::kProgramChange:
        fluid_synth_program_change(synth, channel, a);
        break;
    case smf::kChannelPressure:
        fluid_synth_channel_pressure(synth, channel, a);
        break;
    case smf::kPitchBend:
        fluid_synth_pitch_bend(synth, channel, a | (b << kPitchBendDataBits));
        break;
    default:
        break;
    }
}

// ---- The audio file, written into one growing block ----------------------------------------

/// libsndfile's virtual I/O over a MemoryFile.
namespace sndfile_io {
// Every callback gets user as the MemoryFile given to sf_open_virtual.
MemoryFile& of(void* user) {
    return *static_cast<MemoryFile*>(user);
}
sf_count_t length(void* user) {
    return static_cast<sf_count_t>(of(user).size);
}
sf_count_t seek(sf_count_t offset, int whence, void* user) {
    return of(user).seek(offset, whence);
}
// Reads stop at the end of the written data and return fewer bytes then.
sf_count_t read(void* out, sf_count_t count, void* user) {
    return count <= 0
               ? 0
               : static_cast<sf_count_t>(of(user).read(out, static_cast<std::size_t>(count)));
}
// Returns 0 when the MemoryFile cannot grow, which libsndfile sees as a failed write; outOfMemory
// records the reason.
sf_count_t write(const void* in, sf_count_t count, void* user) {
    return count > 0 && of(user).write(in, static_cast<std::size_t>(count)) ? count : 0;
}
sf_count_t tell(void* user) {
    return static_cast<sf_count_t>(of(user).position);
}
} // namespace sndfile_io

// M4r always goes to the FFmpeg sink, so it has no libsndfile format and gives 0.
int sndfileFormat(Format format) {
    switch (format) {
    case Format::Wave:
        return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    case Format::Flac:
        return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    case Format::OggVorbis:
        return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    case Format::Mp3:
        return SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    case Format::M4r:
        break;
    }
    return 0;
}

/// libsndfile's writer over a MemoryFile: frames in, encoded bytes out.
class AudioWriter final : public AudioSink {
public:
    // The callbacks are set before sf_open_virtual, which writes the header through them at once.
    AudioWriter(MemoryFile& file, Format format) : m_file(file) {
        m_io.get_filelen = &sndfile_io::length;
        m_io.seek = &sndfile_io::seek;
        m_io.read = &sndfile_io::read;
        m_io.write = &sndfile_io::write;
        m_io.tell = &sndfile_io::tell;
        SF_INFO info{};
        info.samplerate = kSampleRate;
        info.channels = kChannels;
        info.format = sndfileFormat(format);
        m_handle = sf_open_virtual(&m_io, SFM_WRITE, &info, &m_file);
        if (m_handle == nullptr) {
            // Without a handle, sf_strerror reports why the open failed.
            m_error = sf_strerror(nullptr);
            return;
        }
        // Rendered sound beyond full scale is clipped, not wrapped round.
        sf_command(m_handle, SFC_SET_CLIPPING, nullptr, SF_TRUE);
        if (format == Format::OggVorbis) {
            double quality = kVorbisQuality;
            sf_command(m_handle, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof quality);
        } else if (format == Format::Mp3) {
            // Variable bit rate and the compression level are set after opening and before the
            // first frame is written.
            int mode = SF_BITRATE_MODE_VARIABLE;
            sf_command(m_handle, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
            double level = kMp3CompressionLevel;
            sf_command(m_handle, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
        }
    }
    ~AudioWriter() override {
        if (m_handle != nullptr) {
            sf_close(m_handle);
        }
    }
    AudioWriter(const AudioWriter&) = delete;
    AudioWriter& operator=(const AudioWriter&) = delete;

    bool ok() const override { return m_handle != nullptr && m_error.empty(); }
    const std::string& error() const override { return m_error; }

    // count is in frames of kChannels interleaved samples; a short write keeps libsndfile's text
    // as the error.
    bool write(const float* frames, int64_t count) override {
        if (!ok()) {
            return false;
        }
        if (sf_writef_float(m_handle, frames, count) != count) {
            m_error = sf_strerror(m_handle);
        }
        return ok();
    }

    // sf_close finishes the file through the callbacks, so a failure to grow then shows only in
    // outOfMemory, checked here; the handle is cleared so the destructor does not close it again.
    bool close() override {
        if (m_handle == nullptr) {
            return false;
        }
        const int status = sf_close(m_handle);
        m_handle = nullptr;
        if (status != 0 && m_error.empty()) {
            m_error = sf_error_number(status);
        }
        return m_error.empty() && !m_file.outOfMemory;
    }

private:
    MemoryFile& m_file;
    SF_VIRTUAL_IO m_io{};
    SNDFILE* m_handle = nullptr;
    std::string m_error;
};

// ---- Rendering -----------------------------------------------------------------------------

bool isSilent(const float* samples, std::size_t count) {
    // Silent means every sample is below kSilenceLevel in magnitude.
    return std::all_of(samples, samples + count,
                       [](float s) { return std::fabs(s) < kSilenceLevel; });
}

// Negative times count as 0 and the result is rounded to the nearest frame: 0.5 s at 44100 frames
// a second is 22050.
uint64_t framesAt(double seconds) {
    return static_cast<uint64_t>(std::llround(std::max(0.0, seconds) * kSampleRate));
}

/// Runs the synthesizer and feeds the sink, dropping the silence before the first sound. With
/// a limit it stops there, fading the last kFadeSeconds before it out.
class Renderer {
public:
    // m_block holds one block of interleaved frames and is reused for every render.
    Renderer(fluid_synth_t* synth, AudioSink& sink, std::optional<uint64_t> limit)
        : m_synth(synth), m_sink(sink), m_block(kBlockFrames * kChannels), m_limit(limit) {}

    /// Renders until the synthesizer's clock reaches frame.
    bool renderTo(uint64_t frame) {
        // frame counts from the first note's frame; the loop also stops once the limit is reached.
        while (m_clock < frame && !done()) {
            const int n = static_cast<int>(std::min<uint64_t>(kBlockFrames, frame - m_clock));
            render(n);
            if (!emit(n)) {
                return false;
            }
        }
        return true;
    }

    /// Renders the release after the last event: until a block is silent, at most maxFrames.
    bool renderTail(uint64_t maxFrames) {
        uint64_t rendered = 0;
        // maxFrames bounds the tail even if the synthesizer never falls silent.
        while (rendered < maxFrames && !done()) {
            const int n = static_cast<int>(std::min<uint64_t>(kBlockFrames, maxFrames - rendered));
            render(n);
            rendered += static_cast<uint64_t>(n);
            // The first silent block ends the tail and is not written; a block that still sounds
            // is written whole.
            if (isSilent(m_block.data(), static_cast<std::size_t>(n) * kChannels)) {
                break;
            }
            if (!emit(n)) {
                return false;
            }
        }
        return true;
    }

    /// The limit is reached: nothing more is written.
    bool done() const { return m_limit && m_written >= *m_limit; }

private:
    // Left at offset 0 and right at offset 1 of the same buffer, each stepping kChannels,
    // interleave the two outputs into m_block.
    void render(int frames) {
        fluid_synth_write_float(m_synth, frames, m_block.data(), 0, kChannels, m_block.data(), 1,
                                kChannels);
        // m_clock counts rendered frames, including those later dropped as leading silence.
        m_clock += static_cast<uint64_t>(frames);
    }

    bool emit(int frames) {
        float* start = m_block.data();
        uint64_t count = static_cast<uint64_t>(frames);
        // Only until the first frame is written; silence later in the song is kept.
        if (m_written == 0) {
            // Skip whole silent frames before the first sound.
            while (count > 0 && isSilent(start, kChannels)) {
                start += kChannels;
                --count;
            }
        }
        if (m_limit) {
            // The block is clipped to what remains before the limit and faded before it is
            // written.
            count = std::min(count, *m_limit - m_written);
            fade(start, count);
        }
        if (count == 0) {
            return true;
        }
        m_written += count;
        return m_sink.write(start, static_cast<int64_t>(count));
    }

    /// Scales the frames that fall into the fade before the limit: linearly down to silence.
    void fade(float* frames, uint64_t count) const {
        // The fade is never longer than the limit. At 44100 frames a second with a 40 s limit, the
        // limit is 1764000, the fade 22050 frames starts at 1741950, and frame 1752975 gets gain
        // 0.5.
        const uint64_t fadeFrames = std::min(framesAt(kFadeSeconds), *m_limit);
        const uint64_t fadeStart = *m_limit - fadeFrames;
        for (uint64_t i = 0; i < count; ++i) {
            const uint64_t at = m_written + i;
            if (at < fadeStart) {
                continue;
            }
            // The gain is 1 at fadeStart and falls to 1/fadeFrames on the last frame before the
            // limit.
            const auto gain = static_cast<float>(static_cast<double>(*m_limit - at) /
                                                 static_cast<double>(fadeFrames));
            for (int c = 0; c < kChannels; ++c) {
                frames[i * kChannels + c] *= gain;
            }
        }
    }

    fluid_synth_t* m_synth;
    AudioSink& m_sink;
    std::vector<float> m_block;
    std::optional<uint64_t> m_limit;
    uint64_t m_clock = 0;
    uint64_t m_written = 0;
};

/// Plays every event through the synthesizer into the sink. The clock starts at the first
/// note-on: events before it set up the channels without rendering the rest before it.
bool renderSong(fluid_synth_t* synth, uint16_t division, const std::vector<TimedEvent>& events,
                const Timing& timing, std::optional<double> cutSeconds, AudioSink& sink) {
    std::optional<uint64_t> limit;
    if (cutSeconds) {
        limit = framesAt(*cutSeconds);
    }
    Renderer renderer(synth, sink, limit);
    Clock clock(division);
    // Events at or before the first note's frame are played without rendering, so program changes
    // and controllers take effect with no leading rest.
    const uint64_t origin = framesAt(timing.firstNote);
    for (const TimedEvent& timed : events) {
        // This clock walks the same tempo changes as timingOfEvents, so the frames agree with
        // timing.
        const uint64_t frame = framesAt(clock.seconds(timed.tick));
        // Renders up to the event's frame before playing it, so the event sounds from that frame
        // onward.
        if (frame > origin && !renderer.renderTo(frame - origin)) {
            return false;
        }
        // Once the limit is written, the remaining events are skipped.
        if (renderer.done()) {
            return true;
        }
        play(synth, *timed.event);
        clock.setTempo(timed.tick, tempoOf(*timed.event));
    }
    const uint64_t end = framesAt(timing.end);
    if (end > origin && !renderer.renderTo(end - origin)) {
        return false;
    }
    // A note never switched off ends with its track; its release is the tail.
    fluid_synth_all_notes_off(synth, kAllChannels);
    // After all notes off, the release is rendered until silence, at most kMaxTailSeconds.
    return renderer.renderTail(framesAt(kMaxTailSeconds));
}

int32_t fail(char** message, const std::string& text) {
    setError(message, text);
    return kStatusFailed;
}

/// Marked by the ringtone filter as a ringtone (see kRingtoneMarker).
bool isRingtone(const std::vector<TimedEvent>& events) {
    // The marker must be exactly FF 06, one length byte and the marker text, with no other bytes.
    const std::size_t markerLength = std::strlen(kRingtoneMarker);
    return std::any_of(events.begin(), events.end(), [&](const TimedEvent& timed) {
        const SongEvent& e = *timed.event;
        return e.data != nullptr && e.length == 3 + markerLength && e.data[0] == smf::kMeta &&
               e.data[1] == kMetaMarker && e.data[2] == markerLength &&
               std::memcmp(e.data + 3, kRingtoneMarker, markerLength) == 0;
    });
}

/// "Artist - Title" names both; any other name is the title alone.
Tags tagsOf(const Song& song, bool ringtone) {
    // "Band - Tune" gives artist "Band" and title "Tune"; " - Tune" and "Band - " have nothing on
    // one side and stay whole as the title.
    constexpr std::string_view kArtistSeparator = " - ";
    Tags tags;
    tags.loop = ringtone;
    const std::string name = song.name != nullptr ? song.name : "";
    const std::size_t cut = name.find(kArtistSeparator);
    if (cut != std::string::npos && cut > 0 && cut + kArtistSeparator.size() < name.size()) {
        tags.artist = name.substr(0, cut);
        tags.title = name.substr(cut + kArtistSeparator.size());
    } else {
        tags.title = name;
    }
    return tags;
}

int32_t encodeSong(const Song& song, Format format, uint8_t*** buffers, uint32_t** sizes,
                   uint32_t* count, char** message, const RenderOptions& options) {
    // No message is set here, as the error could not be returned with a result anyway.
    if (buffers == nullptr || sizes == nullptr || count == nullptr) {
        return kStatusFailed; // nowhere to put a result
    }
    const std::vector<TimedEvent> events = mergedEvents(song);
    const uint16_t division = song.header != nullptr ? song.header->division : 0;
    Timing timing;
    // An empty event list skips the division check.
    if (!events.empty() && !timingOfEvents(division, events, timing)) {
        return fail(message, kMessageNoDivision);
    }
    if (!timing.hasNotes) {
        return fail(message, kMessageNoNotes);
    }
    // Where the sound is cut: an iPhone ringtone at its longest, a ringtone at its end.
    const bool ringtone = isRingtone(events);
    // Length of the sound from the first note to the last event.
    const double seconds = timing.end - timing.firstNote;
    std::optional<double> cut;
    if (format == Format::M4r) {
        cut = kM4rMaxSeconds;
    }
    // A ringtone stops at its own end, within the M4r maximum: a 30 s M4r ringtone is cut at 30 s,
    // a 55 s M4r song that is not a ringtone at 40 s.
    if (ringtone) {
        cut = std::min(cut.value_or(seconds), seconds);
    }
    // Only songs with no cut face kMaxMelodySeconds.
    if (!cut && seconds > kMaxMelodySeconds) {
        return fail(message, kMessageTooLong);
    }
    const std::string font = findSoundFont(options.soundFonts);
    if (font.empty()) {
        return fail(message, kMessageNoSoundFont);
    }
    std::string error;
    const std::unique_ptr<Synth> synth = Synth::create(font, &error);
    if (!synth) {
        return fail(message, error);
    }

    MemoryFile file;
    // A WAV file's size is known beforehand: reserve it once instead of growing (and, while
    // growing, briefly holding two copies).
    const std::size_t frames = framesAt(std::min(seconds, cut.value_or(seconds)) + kMaxTailSeconds);
    // For WAV, 16-bit samples for each channel, a block's slack and the header room; the
    // compressed formats start small and grow.
    const std::size_t room =
        format == Format::Wave
            ? kWaveHeaderRoom + (frames + kBlockFrames) * kChannels * sizeof(int16_t)
            : kInitialCompressedCapacity;
    // A size beyond the uint32_t limit fails here too, as out of memory.
    if (!file.reserve(room)) {
        return fail(message, kMessageNoMemory);
    }
    {
        // The sink lives in this block so it is closed and destroyed while the MemoryFile still
        // owns its data.
        std::unique_ptr<AudioSink> sink;
        if (format == Format::M4r || format == Format::OggVorbis) {
            sink = makeAvSink(file, format, tagsOf(song, ringtone));
        } else {
            sink = std::make_unique<AudioWriter>(file, format);
        }
        // An out-of-memory file is named before the encoder's text, since a failed growth surfaces
        // as an encoder error.
        if (!sink->ok()) {
            return fail(message,
                        file.outOfMemory ? kMessageNoMemory : kMessageEncoder + sink->error());
        }
        const bool rendered = renderSong(synth->synth(), division, events, timing, cut, *sink);
        // The sink is closed even when rendering failed; either failure fails the call.
        if (!sink->close() || !rendered) {
            return fail(message,
                        file.outOfMemory ? kMessageNoMemory : kMessageEncoder + sink->error());
        }
    }

    // The result arrays come from malloc, the heap freeBuffers releases them from.
    auto** outBuffers = static_cast<uint8_t**>(std::malloc(sizeof(uint8_t*)));
    auto* outSizes = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t)));
    if (outBuffers == nullptr || outSizes == nullptr) {
        std::free(outBuffers);
        std::free(outSizes);
        return fail(message, kMessageNoMemory);
    }
    // Give back the unused room; a failed shrink keeps the larger block.
    if (auto* fitted =
            static_cast<uint8_t*>(std::realloc(file.data, std::max<std::size_t>(file.size, 1)))) {
        file.data = fitted;
    }
    // Clearing file.data keeps MemoryFile's destructor from freeing the block now owned by the
    // caller.
    outBuffers[0] = std::exchange(file.data, nullptr);
    // reserve never lets capacity pass the uint32_t maximum, so the size fits.
    outSizes[0] = static_cast<uint32_t>(file.size);
    *buffers = outBuffers;
    *sizes = outSizes;
    *count = 1;
    return kStatusOk;
}

} // namespace

// ---- MemoryFile ------------------------------------------------------------------------------

MemoryFile::~MemoryFile() {
    std::free(data);
}

bool MemoryFile::reserve(std::size_t wanted) {
    // Growth happens only when needed, and a failure leaves the old block and its contents intact.
    if (wanted <= capacity) {
        return true;
    }
    // Keeps the file size within the uint32_t sizes handed back.
    constexpr std::size_t kLimit = std::numeric_limits<uint32_t>::max();
    if (wanted > kLimit) {
        outOfMemory = true;
        return false;
    }
    // At least double, capped at the limit: a capacity of 65536 asked for 70000 grows to 131072.
    const std::size_t grown = std::max(wanted, std::min(kLimit, capacity * 2));
    auto* bigger = static_cast<uint8_t*>(std::realloc(data, grown));
    if (bigger == nullptr) {
        outOfMemory = true;
        return false;
    }
    data = bigger;
    capacity = grown;
    return true;
}

// Any other whence counts from the start. A seek past the end is allowed and moves only the
// position.
int64_t MemoryFile::seek(int64_t offset, int whence) {
    int64_t base = 0;
    if (whence == SEEK_CUR) {
        base = static_cast<int64_t>(position);
    } else if (whence == SEEK_END) {
        base = static_cast<int64_t>(size);
    }
    const int64_t target = base + offset;
    if (target < 0) {
        return -1;
    }
    position = static_cast<std::size_t>(target);
    return target;
}

std::size_t MemoryFile::read(void* out, std::size_t count) {
    // Nothing to read at or past the end of the written data.
    if (position >= size) {
        return 0;
    }
    const std::size_t n = std::min(count, size - position);
    std::memcpy(out, data + position, n);
    position += n;
    return n;
}

bool MemoryFile::write(const void* in, std::size_t count) {
    if (count == 0) {
        return true;
    }
    // Room for the write and for any gap left by a seek past the end; a failure sets outOfMemory.
    if (!reserve(position + count)) {
        return false;
    }
    if (position > size) {
        // A seek past the end: the gap reads as zeros.
        std::memset(data + size, 0, position - size);
    }
    std::memcpy(data + position, in, count);
    position += count;
    // A write inside the data overwrites it without changing the size.
    size = std::max(size, position);
    return true;
}

std::vector<std::string> defaultSoundFonts() {
    // A non-empty variable names the one font to try, replacing the built-in list.
    if (const char* chosen = std::getenv(kSoundFontVariable); chosen != nullptr && *chosen != 0) {
        return {chosen};
    }
    return {kSoundFontCandidates.begin(), kSoundFontCandidates.end()};
}

std::string findSoundFont(const std::vector<std::string>& candidates) {
    for (const std::string& path : candidates) {
        std::error_code error;
        // The error_code overload does not throw; missing paths and non-files are skipped.
        if (!std::filesystem::is_regular_file(path, error)) {
            continue;
        }
        // Opening it checks that the file can be read, not only that it exists.
        std::ifstream file(path, std::ios::binary);
        if (file.good()) {
            return path;
        }
    }
    return {};
}

// On failure error receives the reason and null is returned; the destructor frees whatever part
// was made. error must not be null.
std::unique_ptr<Synth> Synth::create(const std::string& font, std::string* error) {
    silenceSynthLog();
    // nothrow new turns a failed allocation into the synthesizer message instead of an exception.
    std::unique_ptr<Synth> made(new (std::nothrow) Synth);
    if (!made || (made->m_settings = new_fluid_settings()) == nullptr) {
        *error = kMessageNoSynth;
        return nullptr;
    }
    fluid_settings_setnum(made->m_settings, kSettingSampleRate, kSampleRate);
    fluid_settings_setnum(made->m_settings, kSettingGain, kSynthGain);
    // One core renders on the calling thread.
    fluid_settings_setint(made->m_settings, kSettingThreads, 1);
    // Only the samples of the instruments a melody selects are read from the font.
    fluid_settings_setint(made->m_settings, kSettingDynamicSamples, 1);
    made->m_synth = new_fluid_synth(made->m_settings);
    if (made->m_synth == nullptr) {
        *error = kMessageNoSynth;
        return nullptr;
    }
    // The final 1 makes the synthesizer reset its channels' programs to the newly loaded font.
    if (fluid_synth_sfload(made->m_synth, font.c_str(), 1) == FLUID_FAILED) {
        *error = kMessageBadSoundFont + font;
        return nullptr;
    }
    return made;
}

Synth::~Synth() {
    // Each part is freed only if it was made, so a Synth from a failed create is released too.
    if (m_synth != nullptr) {
        delete_fluid_synth(m_synth);
    }
    if (m_settings != nullptr) {
        delete_fluid_settings(m_settings);
    }
}

// The same timing encodeSong works from, without rendering.
bool timingOf(const Song& song, Timing& timing) {
    return timingOfEvents(song.header != nullptr ? song.header->division : 0, mergedEvents(song),
                          timing);
}

int32_t encode(const Song* song, Format format, uint8_t*** buffers, uint32_t** sizes,
               uint32_t* count, char** message, const RenderOptions& options) {
    // A null song is handled as an empty Song and so fails as having no notes.
    static const Song kEmpty{};
    try {
        return encodeSong(song != nullptr ? *song : kEmpty, format, buffers, sizes, count, message,
                          options);
    } catch (const std::bad_alloc&) {
        return fail(message, kMessageNoMemory);
    }
}

} // namespace tonebridge::audio
