// The converter in a web page: the one C entry layer the page calls. Every plug-in is linked
// in (tonebridge/dynamic_library.h); files live in the module's in-memory file system, where the
// page puts the input and reads the outputs back. Conversions take the same road as the
// command line's (core::convertFile), so a download equals the command line's output.
#include "tonebridge/core/conversion.h"
#include "tonebridge/core/plugin_registry.h"
#include "tonebridge/core/settings.h"
#include "tonebridge/dynamic_library.h"
#include "tonebridge/plugin_api.h"
#include "tonebridge/plugin_support.h"
#include "tonebridge/song_tools.h"

#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace tonebridge;

/// Where the page's outputs are written; emptied by the page after each conversion.
constexpr const char* kOutputDir = "/out";
/// The MIDI writer: the notes the page draws are read back from its output.
constexpr int32_t kMidiWriterId = 0x2000006;
constexpr const char* kMidiExt = "mid";

core::PluginRegistry& registry() {
    static core::PluginRegistry* instance = [] {
        auto* r = new core::PluginRegistry();
        for (const StaticModule& module : staticModules()) {
            r->registerLibrary(&module);
        }
        return r;
    }();
    return *instance;
}

// ---- JSON ---------------------------------------------------------------------------------

void appendString(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", u);
            out += buffer;
        } else {
            out += c;
        }
    }
    out += '"';
}

void appendKey(std::string& out, const char* key) {
    if (out.back() != '{') {
        out += ',';
    }
    appendString(out, key);
    out += ':';
}

/// The text the page reads; valid until the next call.
const char* answer(std::string text) {
    static std::string held;
    held = std::move(text);
    return held.c_str();
}

core::Settings settingsFor(int32_t coderId, int32_t filterId, int32_t target, const char* options) {
    core::Settings s;
    s.select = 1;
    s.destdir = kOutputDir;
    s.coderdllid = coderId;
    s.filterdllid = filterId;
    s.lauchfilter = filterId != 0 ? 1 : 0;
    s.filtertarget = target;
    s.filteroptions = options != nullptr ? options : "";
    return s;
}

void appendResult(std::string& out, const core::ConversionResult& result) {
    appendKey(out, "converted");
    out += result.converted ? "true" : "false";
    appendKey(out, "status");
    appendString(out, result.status());
    appendKey(out, "messages");
    out += '[';
    for (std::size_t i = 0; i < result.messages.size(); ++i) {
        out += i == 0 ? "" : ",";
        appendString(out, result.messages[i].text);
    }
    out += ']';
    appendKey(out, "outputs");
    out += '[';
    for (std::size_t i = 0; i < result.outputs.size(); ++i) {
        out += i == 0 ? "" : ",";
        appendString(out, result.outputs[i]);
    }
    out += ']';
}

/// Seconds at each tick of a view, from its tempo map.
class Clock {
public:
    explicit Clock(const SongView& view) : m_tempos(view.tempos), m_division(view.division) {}
    double seconds(uint32_t tick) const {
        if (m_division == 0 || (m_division & 0x8000) != 0) {
            return tick / 1000.0; // time-code division: shown as milliseconds
        }
        double at = 0;
        uint32_t from = 0;
        uint32_t micros = 500000;
        for (const ViewTempo& t : m_tempos) {
            if (t.tick >= tick) {
                break;
            }
            at += double(t.tick - from) * micros / m_division / 1e6;
            from = t.tick;
            micros = t.microsPerQuarter != 0 ? t.microsPerQuarter : micros;
        }
        return at + double(tick - from) * micros / m_division / 1e6;
    }

private:
    std::vector<ViewTempo> m_tempos;
    uint32_t m_division;
};

/// The tracks of a MIDI file as the page draws them: name and notes [start s, length s, key].
bool appendNotes(std::string& out, const std::string& midiPath) {
    FILE* f = std::fopen(midiPath.c_str(), "rb");
    if (f == nullptr) {
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    std::fclose(f);
    const auto decoders = registry().decodersFor(kMidiExt);
    if (decoders.empty()) {
        return false;
    }
    core::SongOutcome decoded =
        decoders.back()->decode(bytes.data(), static_cast<uint32_t>(bytes.size()), "");
    if (!decoded.song) {
        return false;
    }
    const SongView view = viewOf(*decoded.song);
    const Clock clock(view);
    out += '[';
    bool firstTrack = true;
    for (const ViewTrack& track : view.tracks) {
        if (track.notes.empty()) {
            continue;
        }
        out += firstTrack ? "{" : ",{";
        firstTrack = false;
        appendKey(out, "name");
        appendString(out, track.name);
        appendKey(out, "notes");
        out += '[';
        char cell[96];
        for (std::size_t i = 0; i < track.notes.size(); ++i) {
            const ViewNote& note = track.notes[i];
            const double start = clock.seconds(note.start);
            const double end = clock.seconds(note.start + note.length);
            std::snprintf(cell, sizeof cell, "%s[%.4f,%.4f,%u,%u]", i == 0 ? "" : ",", start,
                          end - start, note.key, note.channel);
            out += cell;
        }
        out += "]}";
    }
    out += ']';
    return true;
}

void removeOutputs(const core::ConversionResult& result) {
    for (const std::string& path : result.outputs) {
        std::remove(path.c_str());
    }
}

} // namespace

extern "C" {

/// The formats, connectors and filters linked in, with the coders' profiles and the filters'
/// option schemas, as JSON.
EMSCRIPTEN_KEEPALIVE const char* tb_web_formats(void) {
    std::string out = "{";
    appendKey(out, "coders");
    out += '[';
    bool first = true;
    for (const core::Plugin& coder : registry().coders()) {
        out += first ? "{" : ",{";
        first = false;
        appendKey(out, "id");
        out += std::to_string(coder.id().value_or(0));
        appendKey(out, "name");
        appendString(out, coder.displayName().value_or(""));
        appendKey(out, "ext");
        appendString(out, coder.outputExt().value_or(""));
        const auto getProfile =
            reinterpret_cast<TbGetCoderProfileFn>(coder.resolve(TB_EXPORT_GET_CODER_PROFILE));
        const TbCoderProfile* profile = getProfile != nullptr ? getProfile() : nullptr;
        if (profile != nullptr && profile->size >= sizeof(TbCoderProfile)) {
            appendKey(out, "voices");
            out += std::to_string(profile->maxVoices);
            appendKey(out, "low");
            out += std::to_string(profile->soloKeys.low);
            appendKey(out, "high");
            out += std::to_string(profile->soloKeys.high);
            appendKey(out, "budget");
            out += std::to_string(profile->budgetBytes);
            appendKey(out, "ringtone");
            out += std::to_string(profile->ringtoneSeconds);
            appendKey(out, "anyTiming");
            out += (profile->keeps & TB_KEEPS_ANY_TIMING) != 0 ? "true" : "false";
        }
        out += '}';
    }
    out += ']';
    appendKey(out, "inputs");
    out += '[';
    first = true;
    for (const core::Plugin& decoder : registry().decoders()) {
        out += first ? "" : ",";
        first = false;
        appendString(out, decoder.inputExt().value_or(""));
    }
    out += ']';
    appendKey(out, "filters");
    out += '[';
    first = true;
    for (const core::Plugin& filter : registry().filters()) {
        out += first ? "{" : ",{";
        first = false;
        appendKey(out, "id");
        out += std::to_string(filter.id().value_or(0));
        appendKey(out, "name");
        appendString(out, filter.displayName().value_or(""));
        appendKey(out, "options");
        out += '[';
        uint32_t count = 0;
        const auto getOptions =
            reinterpret_cast<TbGetFilterOptionsFn>(filter.resolve(TB_EXPORT_GET_FILTER_OPTIONS));
        const TbFilterOption* options = getOptions != nullptr ? getOptions(&count) : nullptr;
        for (uint32_t i = 0; options != nullptr && i < count; ++i) {
            const TbFilterOption& o = options[i];
            out += i == 0 ? "{" : ",{";
            appendKey(out, "name");
            appendString(out, o.name != nullptr ? o.name : "");
            appendKey(out, "type");
            appendString(out, o.type == TB_OPTION_CHOICE ? "choice" : "integer");
            appendKey(out, "min");
            out += std::to_string(o.minimum);
            appendKey(out, "max");
            out += std::to_string(o.maximum);
            appendKey(out, "choices");
            appendString(out, o.choices != nullptr ? o.choices : "");
            appendKey(out, "default");
            appendString(out, o.defaultValue != nullptr ? o.defaultValue : "");
            appendKey(out, "help");
            appendString(out, o.help != nullptr ? o.help : "");
            out += '}';
        }
        out += "]}";
    }
    out += "]}";
    return answer(std::move(out));
}

/// Converts the file at path (put there by the page) with the coder coderId, arranged by the
/// filter filterId (0: none) with the options text. The outputs are left in /out for the page.
EMSCRIPTEN_KEEPALIVE const char* tb_web_convert(const char* path, int32_t coderId, int32_t filterId,
                                                const char* options) {
    const core::ConversionResult result = core::convertFile(
        registry(), settingsFor(coderId, filterId, 0, options), path != nullptr ? path : "");
    std::string out = "{";
    appendResult(out, result);
    out += '}';
    return answer(std::move(out));
}

/// The notes of the file at path as the page draws them: its tracks, and (with a filter) the
/// arrangement the filter makes for coderId, as JSON.
EMSCRIPTEN_KEEPALIVE const char* tb_web_notes(const char* path, int32_t coderId, int32_t filterId,
                                              const char* options) {
    const std::string input = path != nullptr ? path : "";
    std::string out = "{";
    const core::ConversionResult source =
        core::convertFile(registry(), settingsFor(kMidiWriterId, 0, 0, ""), input);
    appendKey(out, "source");
    if (!source.converted || source.outputs.empty() || !appendNotes(out, source.outputs.front())) {
        out += "null";
    }
    removeOutputs(source);
    appendKey(out, "sourceStatus");
    appendString(out, source.status());
    if (filterId != 0) {
        const core::ConversionResult kept = core::convertFile(
            registry(), settingsFor(kMidiWriterId, filterId, coderId, options), input);
        appendKey(out, "kept");
        if (!kept.converted || kept.outputs.empty() || !appendNotes(out, kept.outputs.front())) {
            out += "null";
        }
        removeOutputs(kept);
        appendKey(out, "keptStatus");
        appendString(out, kept.status());
    }
    out += '}';
    return answer(std::move(out));
}

} // extern "C"
