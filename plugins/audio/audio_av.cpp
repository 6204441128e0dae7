// The formats written through FFmpeg's libraries: the iPhone ringtone (AAC-LC from the native
// encoder, in an MPEG-4 file of the M4A brand) and Ogg Vorbis (which, unlike the WAV, FLAC and
// MP3 writer, can carry any comment: a ringtone's ANDROID_LOOP).
#include "audio_render.h"
#include "audio_sink.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <array>
#include <cstdio>
#include <mutex>
#include <vector>

namespace tonebridge::audio {

namespace {

// Both names are looked up by their short names in open; every format other than M4r that reaches
// this sink gets the Ogg muxer and encoder.
constexpr const char* kM4rMuxer = "ipod"; // MPEG-4 audio of the M4A brand
constexpr const char* kM4rEncoder = "aac";
constexpr const char* kOggMuxer = "ogg";
constexpr const char* kOggEncoder = "libvorbis";
// Bits per second, set only for the AAC encoder; Vorbis is driven by a quality instead.
constexpr int64_t kAacBitRate = 160000;
/// libvorbis reads its quality 0 to 10 from the global quality in lambda units.
constexpr double kVorbisQualityScale = 10.0;
// Size of the av_malloc'd block given to avio_alloc_context; the muxer gathers output there before
// passing it to writePacket.
constexpr int kIoBufferBytes = 64 * 1024;
// Metadata keys set in open; the loop key is only ever set for Ogg.
constexpr const char* kTagTitle = "title";
constexpr const char* kTagArtist = "artist";
constexpr const char* kTagLoop = "ANDROID_LOOP";
constexpr const char* kTagLoopValue = "true";
// Each prefix is followed by the muxer or encoder name that could not be found, and the whole
// becomes the sink's error.
constexpr const char* kMessageNoCodec = "no encoder ";
constexpr const char* kMessageNoMuxer = "no muxer ";

/// FFmpeg logs to stderr by default; the engine prints nothing.
void silenceAvLog() {
    // call_once sets the level once per process, even when several threads open sinks at the same
    // time.
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// The array starts zeroed, so the text is terminated even when av_strerror writes nothing into it.
std::string avError(int code) {
    std::array<char, AV_ERROR_MAX_STRING_SIZE> text{};
    av_strerror(code, text.data(), text.size());
    return text.data();
}

// The AVIO write callback; user is the MemoryFile given to avio_alloc_context. Returning size
// means every byte was taken; a MemoryFile that cannot grow gives ENOMEM, which reaches check as a
// negative status from the muxer.
int writePacket(void* user, uint8_t* data, int size) {
    auto& file = *static_cast<MemoryFile*>(user);
    return file.write(data, static_cast<std::size_t>(size)) ? size : AVERROR(ENOMEM);
}

// AVSEEK_SIZE asks for the total length without moving; the AVSEEK_FORCE bit is stripped so
// MemoryFile::seek sees a plain SEEK_SET, SEEK_CUR or SEEK_END, and its -1 for a target before the
// start becomes EINVAL.
int64_t seekFile(void* user, int64_t offset, int whence) {
    auto& file = *static_cast<MemoryFile*>(user);
    if ((whence & AVSEEK_SIZE) != 0) {
        return static_cast<int64_t>(file.size);
    }
    const int64_t at = file.seek(offset, whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(EINVAL) : at;
}

// Frames handed to write are split into per-channel planes until a whole encoder frame is pending;
// sendPending turns them into an AVFrame, encode drains the encoder's packets into the muxer, and
// the muxer writes through writePacket into the MemoryFile. close sends the rest and the trailer;
// ok() must be checked after construction and write used only before close.
class AvSink final : public AudioSink {
public:
    // Nothing is thrown when opening fails; the reason waits in error() and ok() stays false.
    AvSink(MemoryFile& file, Format format, const Tags& tags) { open(file, format, tags); }

    // The AVIO context is the caller's under AVFMT_FLAG_CUSTOM_IO, so it and its buffer are freed
    // here before the format context; a sink whose open stopped partway is released by the same
    // calls.
    ~AvSink() override {
        if (m_format != nullptr && m_format->pb != nullptr) {
            av_freep(&m_format->pb->buffer);
            avio_context_free(&m_format->pb);
        }
        avformat_free_context(m_format);
        avcodec_free_context(&m_codec);
        av_frame_free(&m_frame);
        av_packet_free(&m_packet);
    }
    AvSink(const AvSink&) = delete;
    AvSink& operator=(const AvSink&) = delete;

    // Needs a written header as well as no error, and close clears m_open, so a closed sink
    // refuses every further write.
    bool ok() const override { return m_error.empty() && m_open; }
    const std::string& error() const override { return m_error; }

    // frames is interleaved, kChannels floats a frame. A full frame is sent as soon as the pending
    // planes reach m_frameSize, and the loop stops at the first recorded error.
    bool write(const float* frames, int64_t count) override {
        for (int64_t i = 0; i < count && ok(); ++i) {
            for (int c = 0; c < kChannels; ++c) {
                m_pending[c].push_back(frames[i * kChannels + c]);
            }
            if (static_cast<int>(m_pending[0].size()) == m_frameSize) {
                sendPending();
            }
        }
        return ok();
    }

    // The partial frame goes first, then a null frame drains the encoder, then the trailer. The
    // AVIO buffer is flushed even after a failure; the result is whether any error was recorded,
    // and a second call returns false.
    bool close() override {
        if (!ok()) {
            return false;
        }
        if (!m_pending[0].empty()) {
            sendPending();
        }
        if (ok()) {
            encode(nullptr);
        }
        if (ok()) {
            check(av_write_trailer(m_format));
        }
        if (m_format->pb != nullptr) {
            avio_flush(m_format->pb);
        }
        m_open = false;
        return m_error.empty();
    }

private:
    // Only the first error is kept, as later ones tend to follow from it; "?" makes sure a failure
    // never leaves the text empty, which would let ok() pass.
    void fail(const std::string& why) {
        if (m_error.empty()) {
            m_error = why.empty() ? "?" : why;
        }
    }
    // Records a negative FFmpeg status and tells the caller whether to go on.
    bool check(int status) {
        if (status < 0) {
            fail(avError(status));
        }
        return status >= 0;
    }

    // The steps keep FFmpeg's order: find muxer and encoder, make the output context and its
    // parts, attach the custom I/O, set codec options before avcodec_open2, copy the opened
    // codec's parameters to the stream, set tags, then write the header. Each failure returns with
    // m_open false and the reason in m_error.
    void open(MemoryFile& file, Format format, const Tags& tags) {
        silenceAvLog();
        const bool m4r = format == Format::M4r;
        const char* muxerName = m4r ? kM4rMuxer : kOggMuxer;
        const char* encoderName = m4r ? kM4rEncoder : kOggEncoder;
        const AVOutputFormat* muxer = av_guess_format(muxerName, nullptr, nullptr);
        const AVCodec* encoder = avcodec_find_encoder_by_name(encoderName);
        if (muxer == nullptr) {
            return fail(std::string(kMessageNoMuxer) + muxerName);
        }
        if (encoder == nullptr) {
            return fail(std::string(kMessageNoCodec) + encoderName);
        }
        if (!check(avformat_alloc_output_context2(&m_format, muxer, nullptr, nullptr))) {
            return;
        }
        AVStream* stream = avformat_new_stream(m_format, nullptr);
        m_codec = avcodec_alloc_context3(encoder);
        m_frame = av_frame_alloc();
        m_packet = av_packet_alloc();
        // Everything is allocated before the single null check; what was made is freed by the
        // destructor, except the I/O buffer, which nothing owns yet and is freed here.
        auto* ioBuffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
        if (stream == nullptr || m_codec == nullptr || m_frame == nullptr || m_packet == nullptr ||
            ioBuffer == nullptr) {
            av_free(ioBuffer);
            return fail(kMessageNoMemory);
        }
        // Write-only (flag 1, no read callback); the seek callback lets the muxer go back over
        // bytes it has already written.
        m_format->pb = avio_alloc_context(ioBuffer, kIoBufferBytes, 1, &file, nullptr, &writePacket,
                                          &seekFile);
        if (m_format->pb == nullptr) {
            av_free(ioBuffer);
            return fail(kMessageNoMemory);
        }
        // CUSTOM_IO keeps libavformat from closing the caller's pb; BITEXACT leaves the library's
        // version strings out, so the same song gives the same bytes.
        m_format->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_BITEXACT;

        // Planar float: one plane per channel, matching the layout sendPending copies m_pending
        // into.
        m_codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
        m_codec->sample_rate = kSampleRate;
        m_codec->time_base = AVRational{1, kSampleRate};
        av_channel_layout_default(&m_codec->ch_layout, kChannels);
        if (m4r) {
            m_codec->bit_rate = kAacBitRate;
            m_codec->profile = FF_PROFILE_AAC_LOW;
        } else {
            // QSCALE makes the encoder read global_quality; a kVorbisQuality of 0.4, for example,
            // becomes libvorbis quality 4, stored as 4 × FF_QP2LAMBDA.
            m_codec->flags |= AV_CODEC_FLAG_QSCALE;
            m_codec->global_quality =
                static_cast<int>(kVorbisQuality * kVorbisQualityScale * FF_QP2LAMBDA);
        }
        // A muxer that keeps codec headers in the container needs them as extradata instead of
        // inside the packets.
        if ((m_format->oformat->flags & AVFMT_GLOBALHEADER) != 0) {
            m_codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        }
        if (!check(avcodec_open2(m_codec, encoder, nullptr)) ||
            !check(avcodec_parameters_from_context(stream->codecpar, m_codec))) {
            return;
        }
        // One tick of the codec time base is one sample, so every pts is a sample count; the muxer
        // may change stream->time_base in write_header, which is why encode rescales each packet.
        stream->time_base = m_codec->time_base;
        // An encoder that takes any frame length reports frame_size 0; kBlockFrames is used as the
        // batch size then.
        m_frameSize = m_codec->frame_size > 0 ? m_codec->frame_size : kBlockFrames;
        // When false, sendPending pads a short final frame with silence to the full frame size.
        m_smallLastFrame = (encoder->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME |
                                                     AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) != 0;

        // The MPEG-4 muxer takes the file's tags, the Ogg muxer each stream's comments.
        AVDictionary** tagsTo = m4r ? &m_format->metadata : &stream->metadata;
        // Empty tags are not written; the loop flag is left out of M4r files.
        if (!tags.title.empty()) {
            av_dict_set(tagsTo, kTagTitle, tags.title.c_str(), 0);
        }
        if (!tags.artist.empty()) {
            av_dict_set(tagsTo, kTagArtist, tags.artist.c_str(), 0);
        }
        if (tags.loop && !m4r) {
            av_dict_set(tagsTo, kTagLoop, kTagLoopValue, 0);
        }
        // The last step; m_open becomes true only here, so every earlier failure leaves ok()
        // false.
        m_open = check(avformat_write_header(m_format, nullptr));
    }

    /// Hands the pending samples to the encoder as one frame (the last one padded with
    /// silence when the encoder takes only whole frames).
    void sendPending() {
        // close also calls this with fewer samples than m_frameSize.
        int samples = static_cast<int>(m_pending[0].size());
        if (samples < m_frameSize && !m_smallLastFrame) {
            for (auto& channel : m_pending) {
                channel.resize(static_cast<std::size_t>(m_frameSize), 0.0f);
            }
            samples = m_frameSize;
        }
        // Drops the previous frame's buffers before av_frame_get_buffer allocates new ones for
        // this frame.
        av_frame_unref(m_frame);
        m_frame->format = m_codec->sample_fmt;
        m_frame->sample_rate = kSampleRate;
        m_frame->nb_samples = samples;
        if (!check(av_channel_layout_copy(&m_frame->ch_layout, &m_codec->ch_layout)) ||
            !check(av_frame_get_buffer(m_frame, 0))) {
            return;
        }
        for (int c = 0; c < kChannels; ++c) {
            std::copy(m_pending[c].begin(), m_pending[c].end(),
                      reinterpret_cast<float*>(m_frame->extended_data[c]));
            m_pending[c].clear();
        }
        // pts counts samples already sent: with 1024-sample frames, the third frame gets pts 2048.
        m_frame->pts = m_samplesSent;
        m_samplesSent += samples;
        encode(m_frame);
    }

    /// Sends a frame (null: the end) and writes every packet the encoder has ready.
    void encode(const AVFrame* frame) {
        // A null frame puts the encoder into draining; receive_packet then gives AVERROR_EOF once
        // all packets are out.
        if (!check(avcodec_send_frame(m_codec, frame))) {
            return;
        }
        for (;;) {
            const int status = avcodec_receive_packet(m_codec, m_packet);
            // EAGAIN means the encoder wants more input, EOF that draining is done; neither is an
            // error.
            if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) {
                return;
            }
            if (!check(status)) {
                return;
            }
            // Only one stream exists, so every packet goes to stream 0 in that stream's time base.
            av_packet_rescale_ts(m_packet, m_codec->time_base, m_format->streams[0]->time_base);
            m_packet->stream_index = 0;
            if (!check(av_interleaved_write_frame(m_format, m_packet))) {
                return;
            }
        }
    }

    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_codec = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    // Samples waiting for a full encoder frame; every plane always holds the same count.
    std::array<std::vector<float>, kChannels> m_pending;
    int m_frameSize = kBlockFrames;
    bool m_smallLastFrame = false;
    // Samples handed to the encoder so far: the next frame's pts.
    int64_t m_samplesSent = 0;
    bool m_open = false;
    std::string m_error;
};

} // namespace

// The sink may already have failed to open; the caller checks ok() and error() before writing.
std::unique_ptr<AudioSink> makeAvSink(MemoryFile& file, Format format, const Tags& tags) {
    return std::make_unique<AvSink>(file, format, tags);
}

} // namespace tonebridge::audio
