// The audio engine library as its coder plug-ins see it: where it lies, its one export, the
// formats it writes and what a ringtone is. The plug-ins include only this header and link
// only the C++ runtime; the engine (the synthesizer and the encoders) is loaded by file name
// the first time a plug-in codes a Song, so a run that writes no audio never loads it.
#pragma once

#include "tonebridge/plugin_api.h"
#include "tonebridge/smf.h"

#include <cstdint>

namespace tonebridge::audio {

/// The audio file formats the engine writes; the values travel through CodeAudio.
enum class Format : int32_t { Wave = 0, Flac = 1, OggVorbis = 2, Mp3 = 3, M4r = 4 };

/// The engine's file name without its suffix, and the folder below the plug-ins that holds it:
/// not the plug-in folder itself, which the host loads whole at start-up.
inline constexpr const char* kEngineBaseName = "audio_engine";
inline constexpr const char* kEngineFolder = "engines";

/// The engine's export: renders song into one audio file of format (a Format value). Results,
/// ownership and threading as for Code.
inline constexpr const char* kEngineExportCode = "CodeAudio";
using CodeAudioFn = int32_t(TB_CALL*)(const Song* song, int32_t format, uint8_t*** buffers,
                                      uint32_t** sizes, uint32_t* count, char** message);

/// Said by a plug-in whose engine is missing or broken, followed by the loader's reason.
inline constexpr const char* kMessageNoEngine = "Error : the audio engine cannot be loaded: ";
inline constexpr const char* kMessageNoEngineEntry = "no CodeAudio in ";

// ---- Ringtones ------------------------------------------------------------------------------

/// The length of a ringtone, published in every audio coder's profile.
inline constexpr uint16_t kRingtoneSeconds = 30;
/// The longest file the iPhone ringtone coder writes; a longer song is cut there.
inline constexpr double kM4rMaxSeconds = 40.0;
/// Every cut ends with a fade-out of this length instead of a click.
inline constexpr double kFadeSeconds = 0.5;

/// The mark of a Song arranged as a ringtone: a Marker meta event (FF 06) with this text, put
/// in by the ringtone filter. A marked Song ends where its last event lies (a bar line), fades
/// into it, and is flagged for looping where the format has a way to say so.
inline constexpr uint8_t kMetaMarker = smf::kMetaMarker;
inline constexpr const char* kRingtoneMarker = TB_RINGTONE_MARKER;

} // namespace tonebridge::audio
