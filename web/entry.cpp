// The converter in a web page: the one C entry layer the page calls. Every plug-in is linked
// in (tonebridge/dynamic_library.h); files live in the module's in-memory file system, where the
// page puts the input and reads the outputs back. Conversions take the same road as the
// command line's (core::convertFile), so a download equals the command line's output.
#include "tonebridge/core/conversion.h"
#include "tonebridge/core/filter_options.h"
#include "tonebridge/core/melody.h"
#include "tonebridge/core/plugin_registry.h"
#include "tonebridge/core/settings.h"
#include "tonebridge/dynamic_library.h"
#include "tonebridge/plugin_api.h"
#include "tonebridge/plugin_support.h"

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

/// The tracks of a melody that hold notes, as the page draws them: name and notes
/// [start s, length s, key].
void appendMelody(std::string& out, const core::Melody& melody) {
    std::vector<std::string> cells(melody.tracks.size());
    char cell[64];
    for (const core::MelodyNote& note : melody.notes) {
        std::string& notes = cells[note.track];
        std::snprintf(cell, sizeof cell, "%s[%.4f,%.4f,%u]", notes.empty() ? "" : ",", note.start,
                      note.length, note.key);
        notes += cell;
    }
    out += '[';
    bool first = true;
    for (std::size_t t = 0; t < melody.tracks.size(); ++t) {
        if (cells[t].empty()) {
            continue;
        }
        out += first ? "{" : ",{";
        first = false;
        appendKey(out, "name");
        appendString(out, melody.tracks[t].name);
        appendKey(out, "notes");
        out += '[' + cells[t] + "]}";
    }
    out += ']';
}

/// The last message of a preview, or empty.
std::string lastMessage(const std::vector<core::StepMessage>& messages) {
    return messages.empty() ? std::string() : messages.back().text;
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
        if (const std::optional<TbCoderProfile> profile = coder.coderProfile()) {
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
        bool firstOption = true;
        for (const core::FilterOption& o : filter.filterOptions()) {
            out += firstOption ? "{" : ",{";
            firstOption = false;
            appendKey(out, "name");
            appendString(out, o.name);
            appendKey(out, "type");
            appendString(out, o.type == TB_OPTION_CHOICE ? "choice" : "integer");
            appendKey(out, "min");
            out += std::to_string(o.minimum);
            appendKey(out, "max");
            out += std::to_string(o.maximum);
            appendKey(out, "choices");
            std::string choices;
            for (const std::string& choice : o.choices) {
                if (!choices.empty()) {
                    choices += core::kChoiceSeparator;
                }
                choices += choice;
            }
            appendString(out, choices);
            appendKey(out, "default");
            appendString(out, o.defaultValue);
            appendKey(out, "help");
            appendString(out, o.help);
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
/// arrangement the filter makes for coderId, as JSON. The road is the desktop's melody view's.
EMSCRIPTEN_KEEPALIVE const char* tb_web_notes(const char* path, int32_t coderId, int32_t filterId,
                                              const char* options) {
    const core::MelodyPreview preview = core::previewMelody(
        registry(), path != nullptr ? path : "", settingsFor(coderId, filterId, 0, options));
    std::string out = "{";
    appendKey(out, "source");
    if (preview.decoded) {
        appendMelody(out, preview.source);
    } else {
        out += "null";
    }
    appendKey(out, "status");
    appendString(out, lastMessage(preview.messages));
    if (filterId != 0) {
        appendKey(out, "kept");
        if (preview.arranged) {
            appendMelody(out, preview.arrangement);
        } else {
            out += "null";
        }
    }
    out += '}';
    return answer(std::move(out));
}

} // extern "C"
