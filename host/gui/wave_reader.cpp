/*
 * Parses a WAV file held in memory into interleaved 16-bit samples. The RIFF and WAVE tags are
 * checked first, then the chunks are walked in order. The format fields come from "fmt ", and the
 * samples from the first "data" chunk that follows it. Each chunk length is clipped to the bytes
 * left, so a truncated file yields what it holds. Every refusal writes its reason through refuse
 * and returns none.
 */
#include "wave_reader.h"

#include <algorithm>
#include <cstring>

namespace tonebridge::gui {

namespace {

constexpr std::size_t kRiffHeader = 12;     // "RIFF", size, "WAVE"
constexpr std::size_t kChunkHeader = 8;     // id, size
constexpr std::size_t kFmtSize = 16;        // the PCM part of a "fmt " chunk
constexpr std::size_t kExtensibleSize = 26; // ... up to the sub-format's first two bytes
constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;
constexpr uint16_t kBitsPerSample = 16;

uint16_t le16(const uint8_t* p) {
    // Little-endian, as RIFF stores its numbers: bytes {0x34, 0x12} give 0x1234.
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

bool isId(const uint8_t* p, const char* id) {
    return std::memcmp(p, id, 4) == 0;
}

std::optional<WaveSound> refuse(std::string* error, const char* why) {
    *error = why;
    return std::nullopt;
}

} // namespace

std::optional<WaveSound> readWave(const uint8_t* data, std::size_t size, std::string* error) {
    if (data == nullptr || size < kRiffHeader || !isId(data, "RIFF") || !isId(data + 8, "WAVE")) {
        return refuse(error, kWaveNotRiff);
    }
    WaveSound sound;
    bool haveFormat = false;
    std::size_t at = kRiffHeader;
    // at <= size keeps size - at from wrapping when the pad byte of the last chunk steps one past
    // the end.
    while (at <= size && size - at >= kChunkHeader) {
        const uint8_t* chunk = data + at;
        const std::size_t left = size - at - kChunkHeader;
        // A chunk claiming 1000 bytes with only 40 left is read as 40.
        const std::size_t length = std::min<std::size_t>(le32(chunk + 4), left);
        const uint8_t* body = chunk + kChunkHeader;
        if (isId(chunk, "fmt ")) {
            if (length < kFmtSize) {
                return refuse(error, kWaveNotPcm16);
            }
            uint16_t format = le16(body);
            if (format == kFormatExtensible && length >= kExtensibleSize) {
                format = le16(body + 24); // the sub-format GUID starts with the format tag
            }
            sound.channels = le16(body + 2);
            sound.rate = le32(body + 4);
            if (format != kFormatPcm || le16(body + 14) != kBitsPerSample || sound.channels == 0 ||
                sound.channels > kMaxWaveChannels || sound.rate == 0 || sound.rate > kMaxWaveRate) {
                return refuse(error, kWaveNotPcm16);
            }
            haveFormat = true;
        } else if (isId(chunk, "data") && haveFormat) {
            // Whole frames only: 10 bytes in 2 channels give 2 frames, and the trailing 2 bytes
            // are dropped.
            const std::size_t frames = length / (2u * sound.channels);
            sound.samples.resize(frames * sound.channels);
            for (std::size_t i = 0; i < sound.samples.size(); ++i) {
                sound.samples[i] = static_cast<int16_t>(le16(body + 2 * i));
            }
            break;
        }
        at += kChunkHeader + length + (length & 1); // chunks are padded to an even size
    }
    if (!haveFormat) {
        return refuse(error, kWaveNotRiff);
    }
    // This covers both a missing data chunk and one too short for a single frame.
    if (sound.samples.empty()) {
        return refuse(error, kWaveNoData);
    }
    return sound;
}

} // namespace tonebridge::gui
