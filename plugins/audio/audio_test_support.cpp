/*
 * Reads encoded audio back for the tests, measures it, and builds small melodies to render.
 * decodeAudio and decodeWithAv write the bytes to a scratch file named after the process and the
 * running test, then hand the path to libsndfile or to FFmpeg's libraries. The libsndfile path
 * keeps only summary numbers: the peak, the overall RMS and the peak of the first 50 ms. The
 * FFmpeg path keeps one mean-square value per frame, so AvDecoded::rms can average any span
 * afterwards. makeMelody builds a Song with SongBuilder, and melodySeconds measures its length
 * from the Song's view.
 */
#include "audio_test_support.h"

#include <sndfile.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

namespace tonebridge::audio::test {

namespace {

// The window leadPeak covers: at 44100 Hz, leadFrames is 2205.
constexpr double kLeadSeconds = 0.05;

// The process id and the test's full name keep parallel test processes apart. Outside a running
// test the name part is "audio". Every call within one test gives the same path.
std::string scratchPath() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name =
        info != nullptr ? std::string(info->test_suite_name()) + "." + info->name() : "audio";
    return (std::filesystem::temp_directory_path() /
            ("tonebridge-audio-" + std::to_string(::getpid()) + "-" + name))
        .string();
}

} // namespace

Decoded decodeAudioFile(const std::string& path) {
    Decoded out;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        out.error = sf_strerror(nullptr);
        return out;
    }
    out.sampleRate = info.samplerate;
    out.channels = info.channels;
    out.format = info.format;
    // Truncates toward zero, so at 22050 Hz this is 1102 frames.
    const int64_t leadFrames = static_cast<int64_t>(kLeadSeconds * info.samplerate);
    // Holds 4096 interleaved frames; max(1, ...) keeps the size nonzero even if channels reads as
    // 0.
    std::vector<float> block(4096 * static_cast<std::size_t>(std::max(1, info.channels)));
    double squares = 0.0;
    for (;;) {
        const sf_count_t n = sf_readf_float(file, block.data(), 4096);
        if (n <= 0) {
            break;
        }
        for (sf_count_t i = 0; i < n * info.channels; ++i) {
            const float a = std::fabs(block[static_cast<std::size_t>(i)]);
            out.peak = std::max(out.peak, a);
            squares += double(a) * a;
            // out.frames counts the frames of earlier blocks, and i / channels is the frame within
            // this block. In stereo, with 4096 frames already read, i = 10 gives frame 4101.
            if (out.frames + i / info.channels < leadFrames) {
                out.leadPeak = std::max(out.leadPeak, a);
            }
        }
        out.frames += n;
    }
    sf_close(file);
    // Averages over every sample of every channel; an empty file gives an rms of 0.
    const double samples = double(out.frames) * std::max(1, out.channels);
    out.rms = samples > 0 ? std::sqrt(squares / samples) : 0.0;
    out.ok = true;
    return out;
}

namespace {
/// Reads bytes back through a temporary file with reader.
template <typename Reader> auto throughFile(const uint8_t* data, uint32_t size, Reader reader) {
    const std::string path = scratchPath();
    {
        // The inner scope closes the stream, so the bytes are on disk before reader opens the
        // path.
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), size);
    }
    auto out = reader(path);
    // Removed only after the reader returns, because the reader works on the path and not on the
    // bytes.
    std::remove(path.c_str());
    return out;
}
} // namespace

Decoded decodeAudio(const uint8_t* data, uint32_t size) {
    return throughFile(data, size, &decodeAudioFile);
}

AvDecoded decodeWithAv(const uint8_t* data, uint32_t size) {
    // A lambda, because decodeWithAv is overloaded and a bare &decodeWithAv would be ambiguous.
    return throughFile(data, size, [](const std::string& path) { return decodeWithAv(path); });
}

Song* makeMelody(const std::vector<Voice>& voices, uint32_t microsPerQuarter,
                 uint32_t leadingRestTicks) {
    SongBuilder builder(1, kDivision);
    builder.addTrack();
    builder.trackName("Test melody");
    builder.tempo(microsPerQuarter);
    builder.endOfTrack();
    for (std::size_t v = 0; v < voices.size(); ++v) {
        const Voice& voice = voices[v];
        // A channel of 0 means "use the voice index": a second voice left at 0 plays on channel 1.
        const uint8_t channel = voice.channel != 0 ? voice.channel : static_cast<uint8_t>(v);
        builder.addTrack();
        builder.programChange(channel, voice.program);
        // Every voice starts after the leading rest. Rests (key 0) add to the delta of the next
        // note-on, and trailing rests become the end-of-track delta.
        uint32_t rest = leadingRestTicks;
        for (const auto& [key, ticks] : voice.notes) {
            if (key == 0) {
                rest += ticks;
                continue;
            }
            builder.noteOn(rest, channel, key, 100);
            builder.noteOff(ticks, channel, key);
            rest = 0;
        }
        builder.endOfTrack(rest);
    }
    return builder.release("test");
}

double melodySeconds(const Song& song) {
    const SongView view = viewOf(song);
    // UINT32_MAX marks "no note seen", so a Song without notes lasts 0 seconds.
    uint32_t first = UINT32_MAX;
    uint32_t end = 0;
    for (const ViewTrack& track : view.tracks) {
        if (!track.notes.empty()) {
            first = std::min(first, track.notes.front().start);
        }
        end = std::max(end, track.endTick);
    }
    if (first == UINT32_MAX) {
        return 0.0;
    }
    // Integrate the tempo map between the two ticks.
    auto secondsAt = [&](uint32_t tick) {
        double seconds = 0.0;
        uint32_t at = 0;
        uint32_t micros = 500000;
        for (const ViewTempo& tempo : view.tempos) {
            if (tempo.tick >= tick) {
                break;
            }
            seconds += double(tempo.tick - at) * micros / 1e6 / view.division;
            at = tempo.tick;
            micros = tempo.microsPerQuarter;
        }
        return seconds + double(tick - at) * micros / 1e6 / view.division;
    };
    return secondsAt(end) - secondsAt(first);
}

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

double AvDecoded::rms(double from, double to) const {
    // Negative times count back from the end. For 10 s at 48000 Hz, -1 gives 9 s, which is frame
    // 432000; results are clamped to the decoded length.
    const auto frameAt = [&](double at) {
        const double seconds = at < 0 ? this->seconds() + at : at;
        return std::clamp<std::size_t>(
            static_cast<std::size_t>(std::max(0.0, seconds) * sampleRate), 0, power.size());
    };
    const std::size_t a = frameAt(from);
    const std::size_t b = frameAt(to);
    // An empty or reversed span gives 0 rather than dividing by zero.
    if (b <= a) {
        return 0.0;
    }
    double sum = 0.0;
    for (std::size_t i = a; i < b; ++i) {
        sum += power[i];
    }
    return std::sqrt(sum / double(b - a));
}

AvDecoded decodeWithAv(const std::string& path) {
    AvDecoded out;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0 ||
        avformat_find_stream_info(format, nullptr) < 0 || format->nb_streams != 1) {
        avformat_close_input(&format);
        out.error = "not an audio file of one stream";
        return out;
    }
    const AVStream* stream = format->streams[0];
    const AVCodecParameters* parameters = stream->codecpar;
    const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
    AVCodecContext* codec = avcodec_alloc_context3(decoder);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    out.container = format->iformat->name;
    out.codec = decoder != nullptr ? decoder->name : "";
    out.profile = parameters->profile;
    out.sampleRate = parameters->sample_rate;
    out.channels = parameters->ch_layout.nb_channels;
    const auto tag = [&](const char* key) {
        // Container tags are searched before the stream's, so they win when both are present.
        for (AVDictionary* tags : {format->metadata, stream->metadata}) {
            if (const AVDictionaryEntry* e = av_dict_get(tags, key, nullptr, 0)) {
                return std::string(e->value);
            }
        }
        return std::string();
    };
    out.brand = tag("major_brand");
    out.title = tag("title");
    out.artist = tag("artist");
    out.loop = tag("ANDROID_LOOP");
    bool ok = codec != nullptr && packet != nullptr && frame != nullptr &&
              avcodec_parameters_to_context(codec, parameters) >= 0 &&
              avcodec_open2(codec, decoder, nullptr) >= 0;
    // Only float samples are accepted, packed or planar; any other format clears ok and stops
    // recording. Each frame's power is its sum of squares divided by the channel count.
    const auto drain = [&] {
        while (avcodec_receive_frame(codec, frame) >= 0) {
            const int channels = frame->ch_layout.nb_channels;
            const bool planar = frame->format == AV_SAMPLE_FMT_FLTP;
            ok = ok && (planar || frame->format == AV_SAMPLE_FMT_FLT);
            for (int i = 0; ok && i < frame->nb_samples; ++i) {
                double sum = 0.0;
                for (int c = 0; c < channels; ++c) {
                    const float s =
                        planar ? reinterpret_cast<const float*>(frame->data[c])[i]
                               : reinterpret_cast<const float*>(frame->data[0])[i * channels + c];
                    sum += double(s) * s;
                }
                out.power.push_back(static_cast<float>(sum / channels));
            }
        }
    };
    while (ok && av_read_frame(format, packet) >= 0) {
        ok = avcodec_send_packet(codec, packet) >= 0;
        // The packet is released after every send, so one packet is reused for the whole file.
        av_packet_unref(packet);
        drain();
    }
    if (ok) {
        // A null packet flushes the decoder, so the frames it still buffers are drained before
        // results are read.
        avcodec_send_packet(codec, nullptr);
        drain();
    }
    out.ok = ok;
    if (!ok) {
        out.error = "cannot decode " + out.codec;
    }
    // All four objects are freed on every path past the open; the early return freed only the
    // format context.
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    return out;
}

} // namespace tonebridge::audio::test
