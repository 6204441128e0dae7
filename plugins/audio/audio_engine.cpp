// audio_engine: the library behind the audio coder plug-ins. It links the synthesizer and the
// encoders; a plug-in loads it by file name the first time it codes a Song.
#include "audio_engine.h"
#include "audio_render.h"

#include "tonebridge/plugin_support.h"

#include <type_traits>

extern "C" {

/// Renders song into one audio file of format (a tonebridge::audio::Format value); an unknown
/// format is refused. Results, ownership and threading as for Code.
TB_EXPORT int32_t TB_CALL CodeAudio(const Song* song, int32_t format, uint8_t*** buffers,
                                    uint32_t** sizes, uint32_t* count, char** message) {
    using namespace tonebridge::audio;
    if (format < static_cast<int32_t>(Format::Wave) || format > static_cast<int32_t>(Format::M4r)) {
        tonebridge::setMessage(message, kMessageUnknownFormat);
        return kStatusFailed;
    }
    return encode(song, static_cast<Format>(format), buffers, sizes, count, message);
}

} // extern "C"

static_assert(std::is_same_v<decltype(&CodeAudio), tonebridge::audio::CodeAudioFn>,
              "CodeAudio matches what the plug-ins call");
