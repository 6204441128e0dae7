/*
 * Builds the texts the command line prints: the --list-formats listing, one line per converted
 * file, and the version lines. The listing has three sections. The coders and the connectors are
 * each sorted by name in aligned columns, and the decoders are sorted by the input extension they
 * accept. Result lines pass through printable, which escapes control characters in file names and
 * plug-in messages.
 */
#include "tonebridge/cli/report.h"

#include "tonebridge/cli/messages.h"
#include "tonebridge/cli/options.h"
#include "tonebridge/core/file_name.h"
#include "tonebridge/core/settings.h"
#include "tonebridge/text_tools.h"

#include <algorithm>
#include <cstdio>

namespace tonebridge::cli {

namespace {

// Pads with spaces up to width. It never shortens a text.
std::string padded(std::string text, std::size_t width) {
    if (text.size() < width) {
        text.append(width - text.size(), ' ');
    }
    return text;
}

/// Lines for the named plug-ins of one kind sorted by name (case ignored; registry order
/// among equal names), the name column as wide as the longest name.
void appendNamed(std::vector<std::string>& lines, std::vector<NamedPlugin> plugins) {
    // The sort is stable, so names equal when case is ignored keep registry order.
    std::stable_sort(plugins.begin(), plugins.end(),
                     [](const NamedPlugin& a, const NamedPlugin& b) {
                         return core::toLower(a.name) < core::toLower(b.name);
                     });
    if (plugins.empty()) {
        lines.emplace_back(kListNone);
        return;
    }
    // Every name is padded to the longest name plus two spaces. With "Midi" and "Panasonic GD75",
    // for example, the width is 14 and "Midi" becomes 16 characters.
    std::size_t width = 0;
    for (const NamedPlugin& plugin : plugins) {
        width = std::max(width, plugin.name.size());
    }
    for (const NamedPlugin& plugin : plugins) {
        std::string line = "  " + padded(plugin.name, width + 2) + padded(hexId(plugin.id), 12);
        line += plugin.ext;
        // Only connectors carry an input extension.
        if (!plugin.input.empty()) {
            line += std::string("  (") + kConnectorInputNote + plugin.input + ")";
        }
        lines.push_back(std::move(line));
    }
}

} // namespace

std::vector<std::string> formatListing(const core::PluginRegistry& registry) {
    std::vector<std::string> lines;
    lines.emplace_back(kHeadFormats);
    appendNamed(lines, namedCoders(registry));
    lines.emplace_back(kHeadConnectors);
    appendNamed(lines, namedConnectors(registry));

    lines.emplace_back(kHeadInputs);
    // By extension; decoders of one extension stay in registry order, the order they are
    // tried in.
    std::vector<const core::Plugin*> decoders;
    // Decoders that declare no input extension are left out of the input section.
    for (const core::Plugin& decoder : registry.decoders()) {
        if (decoder.inputExt()) {
            decoders.push_back(&decoder);
        }
    }
    std::stable_sort(decoders.begin(), decoders.end(), [](const auto* a, const auto* b) {
        return core::toLower(*a->inputExt()) < core::toLower(*b->inputExt());
    });
    std::vector<std::string> inputs;
    for (const core::Plugin* decoder : decoders) {
        // The extension is padded to 10 characters after its point. A missing name prints as
        // nothing, and the id is added only when there is one.
        std::string line = "  ." + padded(*decoder->inputExt(), 10) + decoder->name().value_or("");
        if (decoder->id()) {
            line += " (" + hexId(*decoder->id()) + ")";
        }
        inputs.push_back(std::move(line));
    }
    if (inputs.empty()) {
        inputs.emplace_back(kListNone);
    }
    lines.insert(lines.end(), inputs.begin(), inputs.end());
    return lines;
}

namespace {

/// Where the first byte that may need escaping is: a control character, or the first byte of
/// a C1 control. Most texts have none.
std::size_t plainPrefix(std::string_view text) {
    const auto mayEscape = [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        // 0xC2 is the UTF-8 lead byte of U+0080–U+00BF. printable decides from the next byte
        // whether it begins a C1 control.
        return byte < 0x20 || byte == 0x7F || byte == 0xC2;
    };
    return static_cast<std::size_t>(std::find_if(text.begin(), text.end(), mayEscape) -
                                    text.begin());
}

/// text made printable, kept as it is when it has nothing to escape.
std::string printableTaken(std::string&& text) {
    // A text with nothing to escape is moved through without a copy.
    return plainPrefix(text) == text.size() ? std::move(text) : printable(std::string_view(text));
}

} // namespace

// Newline, tab and carriage return become \n, \t and \r. Other C0 controls and DEL become \xNN, so
// 0x01 becomes "\x01". 0xC2 followed by 0x80–0x9F becomes two \x escapes. Every other byte is
// kept, including 0xC2 when it ends the text or is followed by any other byte.
std::string printable(std::string_view text) {
    static const char kHex[] = "0123456789abcdef";
    // Copied whole up to the first byte that may need escaping.
    const std::size_t plain = plainPrefix(text);
    std::string shown(text.substr(0, plain));
    if (plain == text.size()) {
        return shown;
    }
    shown.reserve(text.size());
    auto escapeByte = [&](unsigned char byte) {
        shown += "\\x";
        shown += kHex[byte >> 4];
        shown += kHex[byte & 15];
    };
    for (std::size_t i = plain; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (byte == '\n') {
            shown += "\\n";
        } else if (byte == '\t') {
            shown += "\\t";
        } else if (byte == '\r') {
            shown += "\\r";
        } else if (byte < 0x20 || byte == 0x7F) {
            escapeByte(byte);
        } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
            escapeByte(byte);
            escapeByte(next);
            ++i;
        } else {
            shown += static_cast<char>(byte);
        }
    }
    return shown;
}

// Every line ends up passing through printableTaken, so control characters in the file name or a
// plug-in's message are escaped. A failure shows the status, or kWordFailed when there is none. A
// success may add its status, the coded sizes and the outputs.
std::string resultLine(std::string_view file, const core::ConversionResult& result) {
    std::string line(file);
    line += ": ";
    const std::string status = result.status();
    if (!result.converted) {
        line += status.empty() ? std::string_view(kWordFailed) : std::string_view(status);
        return printableTaken(std::move(line));
    }
    line += kWordConverted;
    if (!status.empty()) {
        // A plug-in may word a message together with success.
        line += " (";
        line += status;
        line += ')';
    }
    if (result.codedSizes && !result.codedSizes->empty()) {
        line += ", ";
        // Several sizes are joined with " + ", so sizes 100 and 20 read ", 100 + 20" followed by
        // kWordBytes.
        for (std::size_t i = 0; i < result.codedSizes->size(); ++i) {
            if (i != 0) {
                line += " + ";
            }
            line += std::to_string((*result.codedSizes)[i]);
        }
        line += kWordBytes;
    }
    if (result.outputs.empty()) {
        line += ", ";
        line += kWordNothingWritten;
        return printableTaken(std::move(line));
    }
    line += kArrow;
    for (std::size_t i = 0; i < result.outputs.size(); ++i) {
        if (i != 0) {
            line += ", ";
        }
        line += result.outputs[i];
    }
    return printableTaken(std::move(line));
}

// The first line gives the application title and version. The second gives the program name and
// the same version.
std::vector<std::string> versionLines() {
    return {std::string(core::kAppTitle) + kVersionSeparator + core::kAppVersion,
            std::string(kProgramName) + " " + core::kAppVersion};
}

} // namespace tonebridge::cli
