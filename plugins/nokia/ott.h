// Nokia Smart Messaging ringtones (.ott, and .rng when the data is this bitstream) to and from
// a Song: the logic behind the ott_reader, rng_reader and ott_writer plug-ins, linkable
// directly by tests and fuzzers.
//
//   ringtone := command-length(8) command* command-end       bits most significant first
//   command  := 0100101 fill-to-octet                        ringing-tone programming
//             | 0011101 song-type(3) song                    sound; song-type 001 basic song
//   song     := title-length(4) title-char(8)* pattern-count(8) pattern*
//   pattern  := 000 pattern-id(2) loop(4) instruction-count(8) instruction*
//   instruction := 001 note(4) duration(3) specifier(2) | 010 scale(2) | 011 style(2)
//                | 100 tempo-index(5) | 101 volume(4)
//   command-end := fill-to-octet 00000000
//
// Pitch: scale 0 holds A = 440 Hz (MIDI 60 to 71), scale 3 ends at MIDI 107; before the first
// scale instruction scale 1 is in force.
#pragma once

#include "melody_text.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tonebridge::ott {

inline constexpr const char* kFormatName = "Nokia Smart Messaging";

/// The 32 tempos a tempo instruction indexes, beats per minute (a beat a quarter note).
inline constexpr std::array<uint16_t, 32> kTempos = {
    25,  28,  31,  35,  40,  45,  50,  56,  63,  70,  80,  90,  100, 112, 125, 140,
    160, 180, 200, 225, 250, 285, 320, 355, 400, 450, 500, 565, 635, 715, 800, 900};
inline constexpr uint32_t kDefaultTempoIndex = 8; // 63 bpm
inline constexpr uint32_t kDefaultScale = 1;
inline constexpr uint32_t kDefaultVolume = 7;
inline constexpr uint8_t kLowKey = 60;
inline constexpr uint8_t kHighKey = 107;
inline constexpr std::size_t kMaxTitleBytes = 15;
/// One SMS: 140 bytes of user data less the 7-byte port-addressing header of port 5505.
inline constexpr uint32_t kSmsBudget = 133;

/// What the writer takes, for the fit filter and the host.
const TbCoderProfile& profile();

/// Reads one ringtone: every command, instruction kind and pattern; loops played out (a loop
/// of n plays its pattern n + 1 times; 15, "forever", once) up to the notes a tune may hold; the
/// title from ISO 8859-1 to UTF-8; volume as velocity. Style is read and not applied (it changes
/// only the gaps between notes). Refuses, naming the bit offset, a cut-off bitstream, an unknown
/// command or song type, note values 13 to 15, durations 6 and 7, a second tempo, and a song with
/// no note to play.
bool parse(std::string_view input, text::Tune& tune, std::string& error);

/// parse, for data that may be another maker's .rng: reads it only when it starts with a
/// plausible command-length and the ringing-tone-programming command.
bool parseRng(std::string_view input, text::Tune& tune, std::string& error);

/// The ringtone of tune: command-length 2, programming, one basic song of one pattern (A, no
/// loop) holding tempo, style natural, a volume instruction where the velocities change it,
/// and a scale instruction before the first note and before each note of another scale.
/// rounded is set when the tempo was rounded to the nearest of kTempos. Refuses lengths and
/// keys the format cannot write and a result over kSmsBudget bytes.
bool write(const text::Tune& tune, std::string& out, bool& rounded, std::string& error);

/// The reader's working calls (see rtttl::decode).
int32_t decode(const uint8_t* data, uint32_t size, const char* name, Song** song, char** message);
int32_t decodeRng(const uint8_t* data, uint32_t size, const char* name, Song** song,
                  char** message);

/// The writer's working call: one buffer, or text::kFailed with *message saying what to do.
/// On success *message says when the tempo was rounded.
int32_t encode(const Song* song, uint8_t*** buffers, uint32_t** sizes, uint32_t* count,
               char** message);

} // namespace tonebridge::ott
