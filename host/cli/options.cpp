/*
 * Turns the program's arguments into CliOptions with CLI11, and turns a typed plug-in name,
 * extension, short name or identifier into a plug-in id. Each option's value is parsed into a
 * local string and copied into its optional only when the option was given. Every filter option
 * goes into one ordered list of "key=value" texts, whether it came from --filter-option or from
 * one of the shipped filter's own flags. Any such option, or --fit-for, selects the shipped filter
 * when no filter was named. The filter listing for --help is built only when help is asked for,
 * from a callback given the options read so far. resolvePlugin tries, in this order, an
 * identifier, an exact name, an extension and a short name, and otherwise builds an error with an
 * edit-distance suggestion.
 */
#include "tonebridge/cli/options.h"

#include "tonebridge/cli/messages.h"
#include "tonebridge/core/file_name.h"
#include "tonebridge/fit_option_names.h"
#include "tonebridge/text_tools.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <ostream>

namespace tonebridge::cli {

namespace {

/// Copies a parsed option into an optional only when it was given on the command line.
void takeIfGiven(const CLI::Option* option, const std::string& value,
                 std::optional<std::string>& target) {
    // count() tells an option typed with an empty value apart from one not typed at all. "--dest="
    // still sets the target to "", which the empty-value check in parseCommandLine then refuses.
    if (option->count() > 0) {
        target = value;
    }
}

std::string quotedText(std::string_view text) {
    std::string result = "\"";
    result += text;
    result += '"';
    return result;
}

// Only one leading point is dropped, so ".mid" and "mid" compare equal.
std::string_view withoutLeadingPoint(std::string_view ext) {
    if (!ext.empty() && ext.front() == '.') {
        ext.remove_prefix(1);
    }
    return ext;
}

} // namespace

// Only filters that have an id and at least one option are listed. A filter without a display name
// is shown by its hex id.
std::vector<FilterHelp> filterHelpOf(const core::PluginRegistry& registry) {
    std::vector<FilterHelp> filters;
    for (const core::Plugin& filter : registry.filters()) {
        if (filter.id() && !filter.filterOptions().empty()) {
            filters.push_back({*filter.id(), filter.displayName().value_or(hexId(*filter.id())),
                               filter.filterOptions()});
        }
    }
    return filters;
}

namespace {

/// The command line's own names for the shipped filter's options: "--track 3" is
/// "--filter-option track=3". Their values are checked by the filter's schema, like any.
/// A value "A:B" of a name with a second key gives key=A and second=B ("--track 1:14" is
/// "track=1 channel=14", the way the filter's report names a voice).
struct OptionName {
    // The flag as typed on the command line, such as "--track".
    const char* flag;
    // The filter option name that the flag's value is stored under.
    const char* key;
    // The shape of the value, shown in --help.
    const char* typeName;
    // The key for the part after ':'. When it is null the value is never split.
    const char* second = nullptr;
};
constexpr char kSecondValueSeparator = ':';
// This one table drives both the registration of the flags in parseCommandLine and their
// schema-based help in describeShippedNames.
constexpr OptionName kShippedFilterNames[] = {
    {"--track", fit_names::kOptionTrack, "N[:CHANNEL]", fit_names::kOptionChannel},
    {"--voices", fit_names::kOptionVoices, "N"},
    {"--transpose", fit_names::kOptionTranspose, "N"},
    {"--section", fit_names::kOptionSection, "WHERE"},
    {"--length", fit_names::kOptionLength, "SECONDS"},
};

/// The listing of every filter's options that ends --help.
std::string filterOptionsListing(const std::vector<FilterHelp>& filters) {
    // With no filter options at all, the heading is followed only by the note that there are none.
    std::string text = kHelpFilterOptionsHead;
    if (filters.empty()) {
        return text + kHelpNoFilterOptions;
    }
    for (const FilterHelp& filter : filters) {
        text += "  " + filter.name + " (" + hexId(filter.id) + "):\n";
        for (const core::FilterOption& option : filter.options) {
            std::string entry =
                "    " + option.name + core::kOptionAssign + core::describeValues(option);
            // The entry is padded to at least kHelpColumnWidth and always gets at least two spaces
            // before its help. For example, with a width of 30 a 10-character entry grows to 30
            // and a 40-character entry grows to 42.
            entry.resize(std::max(entry.size() + 2, kHelpColumnWidth), ' ');
            text += entry + option.help;
            // A default is printed only when the schema gives one.
            if (!option.defaultValue.empty()) {
                text += kHelpDefaultOpen + option.defaultValue + ")";
            }
            text += '\n';
        }
    }
    return text;
}

/// Describes the command line's names for the shipped filter's options by its schema.
void describeShippedNames(CLI::App& app, const std::vector<FilterHelp>& filters) {
    // When the shipped filter is not loaded, its flags keep the fixed description they were
    // registered with.
    const auto shipped = std::find_if(filters.begin(), filters.end(),
                                      [](const FilterHelp& f) { return f.id == kFitFilterId; });
    for (const OptionName& name : kShippedFilterNames) {
        CLI::Option* option = app.get_option_no_throw(name.flag);
        // get_option_no_throw gives null rather than throwing for a flag that is not registered.
        if (option == nullptr || shipped == filters.end()) {
            continue;
        }
        for (const core::FilterOption& entry : shipped->options) {
            // Only a schema entry with the same key replaces the flag's description, and its help
            // then also names the allowed values.
            if (entry.name == name.key) {
                option->description(entry.help + " (" + core::describeValues(entry) + ")" +
                                    kHelpImpliesFit);
            }
        }
    }
}

} // namespace

// Parsing ends in one of three ways: help is printed with kExitOk, a parse error or an empty value
// ends with kExitUsage, or the options are returned. On help and on errors, the options may be
// only partly filled.
ParseResult parseCommandLine(int argc, const char* const* argv, std::ostream& out,
                             std::ostream& err, const FilterHelpSource& filterHelp) {
    ParseResult result;
    CliOptions& options = result.options;

    CLI::App app{kHelpDescription, kProgramName};
    // Options are spelt "--name" on every platform: an argument that starts with '/' is a
    // file path (a valid one on Windows too), not a Windows-style option.
    app.allow_windows_style_options(false);
    app.footer(kHelpFooter);
    // Wide enough that the longest option and its value stand apart from their text.
    app.get_formatter()->column_width(kHelpColumnWidth);
    // These are bound to CLI11 and copied into CliOptions' optionals only after a successful
    // parse, so that "not given" stays distinct from "given".
    std::string format;
    std::string connector;
    std::string dest;
    std::string plugins;
    const CLI::Option* formatOption =
        app.add_option("-f,--format", format, kHelpFormat)->type_name("NAME|ID");
    const CLI::Option* connectorOption =
        app.add_option("-c,--connector", connector, kHelpConnector)->type_name("NAME|ID|none");
    const CLI::Option* destOption = app.add_option("-d,--dest", dest, kHelpDest)->type_name("DIR");
    const CLI::Option* pluginsOption =
        app.add_option("--plugins", plugins, kHelpPlugins)->type_name("DIR");
    bool fit = false;
    std::string filter;
    std::string fitFor;
    CLI::Option* fitOption = app.add_flag("--fit", fit, kHelpFit);
    CLI::Option* filterOption =
        app.add_option("--filter", filter, kHelpFilter)->type_name("NAME|ID|none");
    // Giving both --fit and --filter makes CLI11 fail the parse, which ends in kExitUsage.
    fitOption->excludes(filterOption);
    const CLI::Option* fitForOption =
        app.add_option("--fit-for", fitFor, kHelpFitFor)->type_name("FORMAT");
    // Every filter option in the order typed, whichever name gave it.
    const auto take = [&options](const std::string& key, const char* second = nullptr) {
        return [&options, key, second](const std::string& value) {
            const std::string::size_type split =
                second != nullptr ? value.find(kSecondValueSeparator) : std::string::npos;
            if (split != std::string::npos) {
                options.filterOptions.push_back(key + core::kOptionAssign + value.substr(0, split));
                options.filterOptions.push_back(std::string(second) + core::kOptionAssign +
                                                value.substr(split + 1));
                return;
            }
            options.filterOptions.push_back(key.empty() ? value
                                                        : key + core::kOptionAssign + value);
        };
    };
    // trigger_on_parse runs the callback as each occurrence is read, so --track and
    // --filter-option entries interleave in the order they were typed. TakeAll keeps every repeat.
    app.add_option_function<std::string>("--filter-option", take(""), kHelpFilterOption)
        ->type_name("NAME=VALUE")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->trigger_on_parse();
    for (const OptionName& name : kShippedFilterNames) {
        // This fixed description is replaced by the filter's schema help when --help finds the
        // shipped filter loaded.
        app.add_option_function<std::string>(name.flag, take(name.key, name.second),
                                             std::string(kHelpShippedOption) + name.key + "=" +
                                                 name.typeName + kHelpImpliesFit)
            ->type_name(name.typeName)
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
            ->trigger_on_parse();
    }
    app.add_flag("--list-formats", options.listFormats, kHelpListFormats);
    app.add_flag("--list-plugins", options.listPlugins, kHelpListPlugins);
    app.add_flag("-V,--version", options.version, kHelpVersion);
    // All arguments that are not options are collected here, in the order given. The empty type
    // name keeps a type from showing in --help.
    app.add_option("FILE", options.files, kHelpFiles)->type_name("");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        // --plugins is copied before asking for filter help, so the help source can look in the
        // folder the user named.
        takeIfGiven(pluginsOption, plugins, options.plugins);
        const std::vector<FilterHelp> filters =
            filterHelp ? filterHelp(options) : std::vector<FilterHelp>();
        describeShippedNames(app, filters);
        app.footer(filterOptionsListing(filters) + "\n" + kHelpFooter);
        // CLI11 writes the help text to out. The exit code is set to kExitOk here regardless.
        app.exit(help, out, err);
        result.exitCode = kExitOk;
        return result;
    } catch (const CLI::ParseError& error) {
        // Nothing goes to out on a usage error. The message and the hint to try --help both go to
        // err.
        err << kErrorPrefix << error.what() << '\n' << kMsgTryHelp << '\n';
        result.exitCode = kExitUsage;
        return result;
    }

    takeIfGiven(formatOption, format, options.format);
    takeIfGiven(connectorOption, connector, options.connector);
    takeIfGiven(destOption, dest, options.dest);
    takeIfGiven(pluginsOption, plugins, options.plugins);
    takeIfGiven(filterOption, filter, options.filter);
    takeIfGiven(fitForOption, fitFor, options.fitFor);
    if (fit) {
        // The id is stored as decimal text, which resolvePlugin reads back through
        // parseIdentifier. --fit excludes --filter, so no named filter is overwritten here.
        options.filter = std::to_string(kFitFilterId);
    }
    // Arranging options without a filter mean the shipped one.
    if (!options.filter && (options.fitFor || !options.filterOptions.empty())) {
        options.filter = std::to_string(kFitFilterId);
    }

    // An empty name or folder is always a slip (an unset shell variable, say): refuse it
    // rather than fall back to a default the user did not ask for.
    const std::pair<const std::optional<std::string>*, const char*> given[] = {
        {&options.format, "--format"}, {&options.connector, "--connector"},
        {&options.dest, "--dest"},     {&options.plugins, "--plugins"},
        {&options.filter, "--filter"}, {&options.fitFor, "--fit-for"}};
    // Only options that were given are checked, and the first empty one in table order is the one
    // reported. For example, "--dest=" ends with kExitUsage and names --dest.
    for (const auto& [value, name] : given) {
        if (value->has_value() && (*value)->empty()) {
            err << kErrorPrefix << kMsgEmptyArgument << name << '\n' << kMsgTryHelp << '\n';
            result.exitCode = kExitUsage;
            return result;
        }
    }
    return result;
}

// Reads decimal, or hex after "0x" or "0X", as an unsigned 32-bit value and returns its bits as
// int32_t, so "0xffffffff" gives -1.
std::optional<int32_t> parseIdentifier(std::string_view text) {
    int base = 10;
    // The prefix is removed only when digits follow it. "0x" alone stays whole, from_chars stops
    // after the "0", and the text is refused.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    // Signs are refused outright, so neither "-1" nor "+5" is an identifier.
    if (text.empty() || text.front() == '-' || text.front() == '+') {
        return std::nullopt;
    }
    uint32_t value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
    // A value out of range (such as "4294967296"), any trailing character (such as "12a") or a
    // leading space all fail here.
    if (ec != std::errc() || ptr != end) {
        return std::nullopt;
    }
    return static_cast<int32_t>(value);
}

// Gives the Levenshtein distance between the lowercased texts, counting single-byte insertions,
// deletions and substitutions. A swap of two characters costs 2. Comparing with an empty text
// gives the other text's length.
std::size_t editDistance(std::string_view a, std::string_view b) {
    const std::string left = core::toLower(a);
    const std::string right = core::toLower(b);
    // One row of the classic table, updated in place.
    std::vector<std::size_t> row(right.size() + 1);
    for (std::size_t j = 0; j <= right.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= left.size(); ++i) {
        // diagonal holds the previous row's value at column j-1, which is the cell for a
        // substitution.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= right.size(); ++j) {
            const std::size_t above = row[j];
            const std::size_t substitution = diagonal + (left[i - 1] == right[j - 1] ? 0 : 1);
            row[j] = std::min({above + 1, row[j - 1] + 1, substitution});
            diagonal = above;
        }
    }
    return row[right.size()];
}

// Returns the candidate nearest to typed within that candidate's own allowance, or nothing. For
// example, "Midi" allows 4/3 = 1 edit and "Panasonic GD75" allows min(14/3, 3) = 3.
std::optional<std::string> closestName(std::string_view typed,
                                       const std::vector<std::string>& candidates) {
    std::optional<std::string> best;
    std::size_t bestDistance = 0;
    for (const std::string& candidate : candidates) {
        // A third of the name may be mistyped, at least one and at most three characters:
        // enough for slips, too little to suggest an unrelated format.
        const std::size_t allowed = std::clamp<std::size_t>(candidate.size() / 3, 1, 3);
        const std::size_t distance = editDistance(typed, candidate);
        // The strict < keeps the earliest of equally near candidates.
        if (distance <= allowed && (!best || distance < bestDistance)) {
            best = candidate;
            bestDistance = distance;
        }
    }
    return best;
}

namespace {

// Plug-ins without both an id and a display name are left out. The input extension is filled in
// only for connectors and is empty for every other kind.
std::vector<NamedPlugin> namedPlugins(const std::vector<core::Plugin>& plugins) {
    std::vector<NamedPlugin> result;
    for (const core::Plugin& plugin : plugins) {
        if (plugin.id() && plugin.displayName()) {
            result.push_back({*plugin.id(), *plugin.displayName(), plugin.outputExt().value_or(""),
                              plugin.kind() == TB_KIND_CONNECTOR ? plugin.inputExt().value_or("")
                                                                 : std::string()});
        }
    }
    return result;
}

} // namespace

std::vector<NamedPlugin> namedCoders(const core::PluginRegistry& registry) {
    return namedPlugins(registry.coders());
}

std::vector<NamedPlugin> namedConnectors(const core::PluginRegistry& registry) {
    return namedPlugins(registry.connectors());
}

std::vector<NamedPlugin> namedFilters(const core::PluginRegistry& registry) {
    return namedPlugins(registry.filters());
}

namespace {

/// Short names people type for a format, and the output extension each stands for.
constexpr std::pair<const char*, const char*> kFormatAliases[] = {
    {"gd95", ".gd85_95"}, {"gd85", ".gd85_95"}, {"gd85/95", ".gd85_95"},
    {"midi", ".mid"},     {"smf", ".mid"},      {"rtx", ".rtttl"},
    {"imelody", ".imy"},  {"wave", ".wav"},     {"vorbis", ".ogg"},
};

const char* unknownText(PluginKind kind) {
    switch (kind) {
    case PluginKind::Format:
        return kMsgUnknownFormat;
    case PluginKind::Connector:
        return kMsgUnknownConnector;
    default:
        // Every kind other than Format and Connector is worded as a filter.
        return kMsgUnknownFilter;
    }
}

const char* noIdText(PluginKind kind) {
    switch (kind) {
    case PluginKind::Format:
        return kMsgNoFormatWithId;
    case PluginKind::Connector:
        return kMsgNoConnectorWithId;
    default:
        return kMsgNoFilterWithId;
    }
}

} // namespace

// The first match in list order wins at each step. A text that reads as an identifier is looked up
// only as an id, and an unknown id gets no suggestion. For example, "smf" matches no name or
// extension, is a short name for ".mid", and resolves to the plug-in writing ".mid".
Resolution resolvePlugin(const std::vector<NamedPlugin>& plugins, std::string_view typed,
                         PluginKind kind) {
    const bool isFormat = kind == PluginKind::Format;
    Resolution result;
    if (const std::optional<int32_t> id = parseIdentifier(typed)) {
        const auto found = std::find_if(plugins.begin(), plugins.end(),
                                        [&](const NamedPlugin& p) { return p.id == *id; });
        if (found != plugins.end()) {
            result.id = found->id;
        } else {
            result.error = std::string(noIdText(kind)) + hexId(*id);
        }
        return result;
    }

    const std::string wanted = core::toLower(typed);
    for (const NamedPlugin& plugin : plugins) {
        if (core::toLower(plugin.name) == wanted) {
            result.id = plugin.id;
            return result;
        }
    }
    for (const NamedPlugin& plugin : plugins) {
        const std::string_view ext = withoutLeadingPoint(plugin.ext);
        // Both sides are compared without a leading point and ignoring case, so "GD75", ".gd75"
        // and "gd75" all match ".gd75".
        if (!ext.empty() && core::toLower(ext) == core::toLower(withoutLeadingPoint(wanted))) {
            result.id = plugin.id;
            return result;
        }
    }

    if (isFormat) {
        for (const auto& [alias, ext] : kFormatAliases) {
            if (wanted != alias) {
                continue;
            }
            for (const NamedPlugin& plugin : plugins) {
                if (core::toLower(plugin.ext) == ext) {
                    result.id = plugin.id;
                    return result;
                }
            }
        }
    }

    // A slip in a name or in an extension gets the same suggestion.
    std::vector<std::string> names;
    // Extensions join the names as candidates, so a suggestion may be an extension: "gd76" is
    // answered with "gd75".
    for (const NamedPlugin& plugin : plugins) {
        names.push_back(plugin.name);
        if (!withoutLeadingPoint(plugin.ext).empty()) {
            names.emplace_back(withoutLeadingPoint(plugin.ext));
        }
    }
    if (isFormat) {
        // The short names people type, where their format is loaded.
        for (const auto& [alias, ext] : kFormatAliases) {
            // A short name is offered only when a loaded plug-in writes its extension.
            if (std::any_of(plugins.begin(), plugins.end(),
                            [&e = ext](const auto& p) { return core::toLower(p.ext) == e; })) {
                names.emplace_back(alias);
            }
        }
    }
    result.error = std::string(unknownText(kind)) + quotedText(typed);
    if (const std::optional<std::string> suggestion = closestName(typed, names)) {
        result.error += std::string("; ") + kMsgDidYouMean + quotedText(*suggestion) + "?";
    }
    return result;
}

} // namespace tonebridge::cli
