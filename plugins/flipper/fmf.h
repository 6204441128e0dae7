// Flipper Music Format (.fmf, the text melodies of the Flipper Zero's music player) to and from
// a Song: the logic behind the fmf_reader and fmf_writer plug-ins, linkable directly by tests
// and fuzzers.
//
//   Filetype: Flipper Music Format / Version: 0 / BPM / Duration / Octave / Notes lines,
//   "#" comment lines; note := [duration] letter ["#" | "_"] [octave] ["."]*
//   duration 1 2 4 ... 128, letter A to G or P (pause), octave 0 to 16, 0 to 16 dots.
//
// Pitch: C4 is MIDI 60, so a note is MIDI 12 x (octave + 1) + semitone.
#pragma once

#include "melody_text.h"

#include <string>
#include <string_view>

namespace tonebridge::fmf {

inline constexpr const char* kFormatName = "Flipper Music";
/// Velocity of every note read: the format has no volume.
inline constexpr uint8_t kVelocity = 100;
inline constexpr uint32_t kMinBpm = 1;
/// Fastest tempo read and written: above about 5500 bpm a Song's tempo (whole microseconds a
/// quarter) no longer reads back to the same whole number of beats.
inline constexpr uint32_t kMaxBpm = 5000;
inline constexpr uint32_t kShortestDuration = 128;
inline constexpr uint32_t kMaxDots = 16;
inline constexpr uint32_t kMaxOctave = 16;
/// Lowest and highest note the writer writes: C of octave 0, B of octave 8.
inline constexpr uint8_t kLowKey = 12;
inline constexpr uint8_t kHighKey = 119;
/// A ringtone lasts this long: the fit filter cuts a song to it.
inline constexpr uint16_t kRingtoneSeconds = 30;

/// What the writer takes, for the fit filter and the host.
const TbCoderProfile& profile();

/// Reads one file: keys in any order, comments, blank lines, CR LF, case-insensitive letters,
/// "_" for "#", spaces around the commas, a trailing comma. A length that is no whole number
/// of ticks (many dots on a short note) is rounded to the nearest tick. Refuses, naming the
/// line or note, a missing or repeated key, another Filetype or Version, a bad BPM, default or
/// note, notes above MIDI 127, binary data and a file with no note to play.
bool parse(std::string_view input, text::Tune& tune, std::string& error);

/// Writes the file of tune: the keys in the firmware's order, Duration and Octave chosen for
/// the shortest text, "P" for pauses, "#" for sharps, ", " between notes, a final line feed.
/// Refuses lengths it cannot write and notes outside kLowKey to kHighKey.
bool write(const text::Tune& tune, std::string& out, std::string& error);

/// The reader's working call (see rtttl::decode).
int32_t decode(const uint8_t* data, uint32_t size, const char* name, Song** song, char** message);

/// The writer's working call (see rtttl::encode).
int32_t encode(const Song* song, uint8_t*** buffers, uint32_t** sizes, uint32_t* count,
               char** message);

} // namespace tonebridge::fmf
