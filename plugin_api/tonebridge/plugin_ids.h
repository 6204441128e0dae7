// Identifiers (GetDLLID) of the shipped plug-ins that another module refers to: the host's
// preview names the MIDI writer, the desktop's own player the Wave coder, the command line
// names the fit filter. Each plug-in takes its
// own identifier from here, so the number lives once.
#pragma once

#include <cstdint>

namespace tonebridge {

inline constexpr int32_t kMidiWriterId = 0x2000006;
inline constexpr int32_t kWaveCoderId = 0x2000020;
inline constexpr int32_t kFitFilterId = 0x4000001;

} // namespace tonebridge
