// Inside the audio engine: the file the encoders write into (one growing malloc'd block,
// handed over whole as the output buffer) and the sink the synthesizer's frames go to.
#pragma once

#include "audio_engine.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tonebridge::audio {

/// A file in memory with the read, write and seek of a real one. The block is malloc'd.
struct MemoryFile {
    uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t capacity = 0;
    std::size_t position = 0;
    bool outOfMemory = false;

    MemoryFile() = default;
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    ~MemoryFile();

    /// Room for wanted bytes in all (at most 4 GiB: a buffer's size travels as 32 bits).
    bool reserve(std::size_t wanted);
    /// The new position (SEEK_SET, SEEK_CUR, SEEK_END), or -1 before the start.
    int64_t seek(int64_t offset, int whence);
    std::size_t read(void* out, std::size_t count);
    /// Writes at the position, filling a gap left by a seek past the end with zeros. False
    /// when out of memory.
    bool write(const void* in, std::size_t count);
};

/// Where rendered sound goes: interleaved stereo float frames in, an audio file out.
class AudioSink {
public:
    virtual ~AudioSink() = default;
    virtual bool ok() const = 0;
    virtual const std::string& error() const = 0;
    virtual bool write(const float* frames, int64_t count) = 0;
    /// Finishes the file (headers, last pages); false on failure.
    virtual bool close() = 0;
};

/// What the FFmpeg-written formats carry besides the sound.
struct Tags {
    std::string title;
    std::string artist;
    bool loop = false; ///< a ringtone: ask the player to loop it
};

/// The FFmpeg encoder and muxer for format (M4r: AAC-LC in MPEG-4; OggVorbis: Vorbis in Ogg)
/// over file. Check ok() before use.
std::unique_ptr<AudioSink> makeAvSink(MemoryFile& file, Format format, const Tags& tags);

} // namespace tonebridge::audio
