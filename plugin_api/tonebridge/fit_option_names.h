// The options of the shipped fit filter that the hosts set by name: the command line's own
// option names and the desktop's melody view. The filter's option table (its ranges, defaults
// and help, published through GetFilterOptions) is built on these, so each name lives once.
#pragma once

#include <cstdint>

namespace tonebridge::fit_names {

inline constexpr const char* kOptionTrack = "track";
inline constexpr const char* kOptionChannel = "channel";
inline constexpr const char* kOptionVoices = "voices";
inline constexpr const char* kOptionTranspose = "transpose";
inline constexpr const char* kOptionSection = "section";
inline constexpr const char* kOptionLength = "length";
inline constexpr const char* kOptionTempo = "tempo";

inline constexpr const char* kSectionStart = "start";
inline constexpr const char* kSectionHook = "hook";

/// Most semitones a transposition may move.
inline constexpr int32_t kMaxShift = 48;

} // namespace tonebridge::fit_names
