// Reading the sound out of a WAV file (RIFF WAVE, 16-bit PCM), as the Wave audio coder writes
// it for the program's own player.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tonebridge::gui {

/// Most channels and highest sample rate taken; more is taken for a damaged file.
inline constexpr uint16_t kMaxWaveChannels = 8;
inline constexpr uint32_t kMaxWaveRate = 384000;

/// Why a WAV file cannot be played.
inline constexpr const char* kWaveNotRiff = "the sound is not a RIFF WAVE file";
inline constexpr const char* kWaveNotPcm16 = "the sound is not 16-bit PCM";
inline constexpr const char* kWaveNoData = "the sound has no samples";

/// Interleaved 16-bit samples.
struct WaveSound {
    uint32_t rate = 0;
    uint16_t channels = 0;
    std::vector<int16_t> samples;
};

/// Reads the samples of a WAV file. None when it is not one this player takes (*error says
/// why). A data chunk that claims more than the file holds is read as far as it goes.
std::optional<WaveSound> readWave(const uint8_t* data, std::size_t size, std::string* error);

} // namespace tonebridge::gui
