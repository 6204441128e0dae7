// The preview's conversion: a listed file decoded and written as MIDI to "miditemp.mid"
// by the MIDI writer (kMidiWriterId). Starting and ending the player belongs to the GUI.
#pragma once

#include "tonebridge/core/plugin_registry.h"
#include "tonebridge/core/settings.h"
#include "tonebridge/plugin_ids.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tonebridge::core {

inline constexpr const char* kPreviewFile = "miditemp.mid";
using tonebridge::kMidiWriterId;
inline constexpr const char* kTitleError = "Error...";
inline constexpr const char* kTitleMessage = "Message...";
/// Shown when the MIDI writer succeeds without a buffer: there is nothing to play.
inline constexpr const char* kErrNothingToPlay = "error : the melody gave no MIDI data";

/// The program's own player sounds the preview file as the Wave audio coder writes it.
using tonebridge::kWaveCoderId;
inline constexpr const char* kErrNoWaveCoder = "the Wave audio coder is not loaded";
inline constexpr const char* kErrNoSound = "the Wave audio coder gave no sound";

/// A message box to show: text and title.
struct PreviewMessage {
    std::string text;
    std::string title;
};

struct PreviewResult {
    bool written = false;                 ///< "miditemp.mid" holds the melody: start the player
    std::string file;                     ///< path of the file written
    std::vector<PreviewMessage> messages; ///< in the order they arose
};

/// Decodes the file at fullPath (unwrapping an outer extension), codes it with the coder
/// 0x2000006 and writes its first buffer to kPreviewFile in directory (the current folder
/// when empty). With settings whose filter is on, the melody is first arranged for the
/// chosen coder, so the preview plays what the conversion would write.
PreviewResult preparePreview(const PluginRegistry& registry, const std::string& fullPath,
                             const std::string& directory = {}, const Settings& settings = {});

/// The preview's sound: the bytes of a WAV file, or why there are none.
struct PreviewSound {
    std::vector<uint8_t> wave;
    std::string error; ///< set when wave is empty
};

/// Reads the preview file written by preparePreview and codes it with the Wave audio coder
/// (kWaveCoderId), through the registry like any conversion.
PreviewSound renderPreviewSound(const PluginRegistry& registry, const std::string& previewFile);

} // namespace tonebridge::core
