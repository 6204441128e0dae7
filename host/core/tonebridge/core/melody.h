// A listed file's melody as the desktop's melody view shows it: the source Song's notes in
// seconds, track by track, and the arrangement the chosen filter makes of it, reached on the
// same road a conversion takes (read, unwrap, decode, filter) but coding nothing.
#pragma once

#include "tonebridge/core/conversion.h"
#include "tonebridge/core/plugin_registry.h"
#include "tonebridge/core/settings.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct Song;

namespace tonebridge {
struct SongView;
}

namespace tonebridge::core {

/// MIDI channel of the drums (channel 10, from 0).
inline constexpr uint8_t kDrumChannel = 9;

struct MelodyNote {
    double start = 0;  ///< seconds from the song's start
    double length = 0; ///< seconds
    uint8_t key = 0;
    uint16_t track = 0; ///< index of its track in the Song
};

struct MelodyTrack {
    std::string name;      ///< the track's name event, or empty
    std::size_t notes = 0; ///< how many of the notes are its own
    bool drums = false;    ///< every note is on the drum channel
};

/// Every track (also those without notes, so indexes match the Song's) and every note, in
/// order of their start.
struct Melody {
    std::vector<MelodyTrack> tracks;
    std::vector<MelodyNote> notes;
    double seconds = 0; ///< end of the last note
};

/// The notes of a Song, timed by its tempo changes (or its time-code division).
Melody melodyOf(const Song& song);
Melody melodyOfView(const SongView& view);

/// The source melody and its arrangement.
struct MelodyPreview {
    bool decoded = false; ///< the file was read and decoded: source holds its melody
    Melody source;
    bool arranged = false; ///< a filter is chosen and arranged it
    Melody arrangement;
    /// Every message of the way, in order: the decoder's, the filter's report or refusal, and
    /// the core's own failure text.
    std::vector<StepMessage> messages;
};

/// Decodes the file at fullPath and, when settings choose a filter, arranges it for the
/// chosen coder (the MIDI writer when that coder is not loaded) with settings.filteroptions.
MelodyPreview previewMelody(const PluginRegistry& registry, const std::string& fullPath,
                            const Settings& settings);

/// An options text ("key=value ...") with key set to value, replacing an earlier value of the
/// key; an empty value removes the key. Other pairs keep their order.
std::string withOption(std::string_view options, std::string_view key, std::string_view value);
/// The value of key in an options text, or empty.
std::string optionValue(std::string_view options, std::string_view key);

} // namespace tonebridge::core
