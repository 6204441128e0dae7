/*
 * Runs one command line from start to end: parse the arguments, load the plugins, answer the
 * version and listing requests, build the settings of the run, then convert the files in a batch
 * and print one result line per file plus a total. The order matters: settingsFor resolves format,
 * connector and filter names against the registry, so plugins must be loaded first.
 * checkedFilterOptions only runs from inside settingsFor, after the filter is fixed. During the
 * batch, runBatch's callbacks drive a ProgressLine on the error stream and print each result as it
 * arrives. run wraps runCommand so that output lost on the way still turns into a failing exit
 * code.
 */
#include "tonebridge/cli/app.h"

#include "tonebridge/cli/messages.h"
#include "tonebridge/cli/options.h"
#include "tonebridge/cli/report.h"
#include "tonebridge/core/conversion.h"
#include "tonebridge/core/file_list.h"
#include "tonebridge/core/file_name.h"
#include "tonebridge/core/filter_options.h"
#include "tonebridge/core/plugin_registry.h"
#include "tonebridge/core/settings.h"
#include "tonebridge/core/versions_report.h"

#include <algorithm>
#include <ostream>
#include <thread>

namespace tonebridge::cli {

namespace {

void printLines(std::ostream& stream, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        stream << line << '\n';
    }
}

/// A "[i/n] file" line on a terminal while a file converts; wiped before its result is
/// printed so that results start on a clean line.
class ProgressLine {
public:
    // m_shown records whether a line is on the terminal and still needs wiping; when disabled
    // nothing is ever shown, so clear stays silent.
    ProgressLine(std::ostream& err, bool enabled) : m_err(err), m_enabled(enabled) {}

    void show(std::size_t index, std::size_t count, const std::string& file) {
        if (m_enabled) {
            // "\r\033[K" moves to column one and erases the rest of the line; the index is
            // zero-based, so index 0 of 3 prints "[1/3]".
            m_err << "\r\033[K[" << index + 1 << '/' << count << "] "
                  << printable(core::fileNameOf(file)) << std::flush;
            m_shown = true;
        }
    }

    void clear() {
        if (m_shown) {
            m_err << "\r\033[K" << std::flush;
            m_shown = false;
        }
    }

private:
    std::ostream& m_err;
    bool m_enabled;
    bool m_shown = false;
};

// Used both for the filter help and for the run itself, so both see the same plugins: only the
// --plugins folder when given, else every plugin found.
void loadPlugins(core::PluginRegistry& registry, const CliOptions& options) {
    if (options.plugins) {
        registry.loadFrom(*options.plugins);
    } else {
        registry.loadAll();
    }
}

void reportUsageError(std::ostream& err, const std::string& message) {
    err << kErrorPrefix << printable(message) << '\n';
}

/// Checks the filter's options (the saved ones, then those of the command line, which replace
/// a saved one of the same name) against the chosen filter's schema and writes them into
/// settings.filteroptions. A message when one is malformed or not taken.
std::optional<std::string> checkedFilterOptions(const CliOptions& options,
                                                const core::PluginRegistry& registry,
                                                core::Settings& settings) {
    const core::Plugin* filter = registry.filterById(settings.filterdllid);
    if (filter == nullptr) {
        return std::nullopt; // a saved filter that is gone: the conversion says so per file
    }
    // With no schema and nothing typed, the saved option text is kept unchecked and settings stay
    // as they are.
    if (filter->filterOptions().empty() && options.filterOptions.empty()) {
        return std::nullopt; // a filter without a schema gets the saved text as it is
    }
    // Without a display name the filter is named by its id number in messages.
    const std::string filterName =
        filter->displayName().value_or(std::to_string(settings.filterdllid));
    std::string bad;
    // When the saved text cannot be split, bad receives the offending piece, which goes between
    // the two halves of the malformed message.
    std::optional<std::vector<core::OptionPair>> pairs =
        core::splitOptionsText(settings.filteroptions, &bad);
    if (!pairs) {
        return core::kMsgOptionMalformed + bad + core::kMsgOptionMalformedEnd;
    }
    for (const std::string& typed : options.filterOptions) {
        const std::optional<core::OptionPair> pair = core::splitOptionPair(typed);
        if (!pair) {
            return core::kMsgOptionMalformed + typed + core::kMsgOptionMalformedEnd;
        }
        // Erasing before appending lets a typed option replace any earlier one of the same name
        // and move to the end: saved a=1,b=2 with typed a=3 gives b=2,a=3; a name typed twice
        // keeps the last value.
        std::erase_if(*pairs, [&](const core::OptionPair& p) { return p.first == pair->first; });
        pairs->push_back(*pair);
    }
    // The first problem stops the check; settings.filteroptions is only rewritten once every pair
    // has passed.
    for (const core::OptionPair& pair : *pairs) {
        std::string problem = core::checkFilterOption(filter->filterOptions(), filterName, pair);
        if (!problem.empty()) {
            return problem;
        }
    }
    settings.filteroptions = core::joinOptionsText(*pairs);
    return std::nullopt;
}

/// The settings of this run: the desktop program's saved choices unless --format is given,
/// then --connector and --dest on top. Empty when the command line cannot be carried out
/// (already reported).
std::optional<core::Settings> settingsFor(const CliOptions& options,
                                          const core::PluginRegistry& registry, std::ostream& err) {
    // With --format the saved settings are not loaded at all, so saved connector, filter and
    // destination choices do not apply either.
    core::Settings settings;
    if (options.format) {
        const Resolution coder =
            resolvePlugin(namedCoders(registry), *options.format, PluginKind::Format);
        if (!coder.id) {
            reportUsageError(err, coder.error);
            printLines(err, formatListing(registry));
            return std::nullopt;
        }
        settings.coderdllid = *coder.id;
    } else {
        settings = core::loadSettings();
        if (registry.coderById(settings.coderdllid) == nullptr) {
            reportUsageError(err, kMsgNoFormatChosen);
            printLines(err, formatListing(registry));
            return std::nullopt;
        }
    }

    if (options.connector) {
        // The word kConnectorNone, in any case, turns the connector off instead of naming one.
        if (core::toLower(*options.connector) == kConnectorNone) {
            settings.connectordllid = 0;
            settings.lauchconnector = 0;
        } else {
            const Resolution connector =
                resolvePlugin(namedConnectors(registry), *options.connector, PluginKind::Connector);
            if (!connector.id) {
                reportUsageError(err, connector.error);
                printLines(err, formatListing(registry));
                return std::nullopt;
            }
            settings.connectordllid = *connector.id;
            settings.lauchconnector = 1;
        }
    }

    if (options.filter) {
        if (core::toLower(*options.filter) == kConnectorNone) {
            settings.filterdllid = 0;
            settings.lauchfilter = 0;
        } else {
            const Resolution filter =
                resolvePlugin(namedFilters(registry), *options.filter, PluginKind::Filter);
            if (!filter.id) {
                // Typing kFitFilterId as a number when no such filter is loaded gets its own
                // message; filter errors print no format listing.
                const bool fit = *options.filter == std::to_string(kFitFilterId);
                reportUsageError(err, fit ? std::string(kMsgNoFitFilter) : filter.error);
                return std::nullopt;
            }
            settings.filterdllid = *filter.id;
            settings.lauchfilter = 1;
        }
    }
    if (options.fitFor) {
        // Needs a filter that will run, either from saved settings or from --filter above, which
        // is why this block comes after it.
        if (settings.lauchfilter != 1) {
            reportUsageError(err, kMsgFilterOptionsNeedFilter);
            return std::nullopt;
        }
        const Resolution target =
            resolvePlugin(namedCoders(registry), *options.fitFor, PluginKind::Format);
        if (!target.id) {
            reportUsageError(err, target.error);
            printLines(err, formatListing(registry));
            return std::nullopt;
        }
        settings.filtertarget = *target.id;
    }
    // Naming a filter or typing options drops the saved option text, so saved options are only
    // carried, and checked, when the command line says nothing about the filter.
    if (!options.filterOptions.empty() || options.filter) {
        settings.filteroptions.clear();
    }
    // Checked after the filter is settled: typed options with no filter running are a usage error.
    if (!options.filterOptions.empty() && settings.lauchfilter != 1) {
        reportUsageError(err, kMsgFilterOptionsNeedFilter);
        return std::nullopt;
    }
    if (settings.lauchfilter == 1) {
        if (const std::optional<std::string> problem =
                checkedFilterOptions(options, registry, settings)) {
            reportUsageError(err, *problem);
            return std::nullopt;
        }
    }

    // --dest always switches output to a chosen folder, whatever the saved choice was.
    if (options.dest) {
        settings.select = 1;
        settings.destdir = *options.dest;
    }
    // The destination, given or saved, is checked once before any file is read: a run that
    // can write nothing stops here. (An empty saved one fails each row with its own text.)
    if (settings.select == 1 && !settings.destdir.empty()) {
        const char* problem = nullptr;
        // Usable leaves problem null; each other state picks a message that is followed by the
        // folder path.
        switch (core::checkFolder(settings.destdir)) {
        case core::FolderState::Usable:
            break;
        case core::FolderState::Missing:
            problem = kMsgDestMissing;
            break;
        case core::FolderState::NotAFolder:
            problem = kMsgDestNotFolder;
            break;
        case core::FolderState::NotWritable:
            problem = kMsgDestNotWritable;
            break;
        }
        if (problem != nullptr) {
            reportUsageError(err, problem + settings.destdir);
            return std::nullopt;
        }
    }
    return settings;
}

int runCommand(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
               bool progress) {
    // Only builds a registry when help about filters is asked for; it receives the parsed options
    // so --plugins is honoured there too.
    const FilterHelpSource filterHelp = [](const CliOptions& given) {
        core::PluginRegistry registry;
        loadPlugins(registry, given);
        return filterHelpOf(registry);
    };
    const ParseResult parsed = parseCommandLine(argc, argv, out, err, filterHelp);
    // A set exit code means parsing already finished the run, for example with help or a usage
    // error.
    if (parsed.exitCode) {
        return *parsed.exitCode;
    }
    const CliOptions& options = parsed.options;
    if (options.version) {
        printLines(out, versionLines());
        return kExitOk;
    }

    core::PluginRegistry registry;
    loadPlugins(registry, options);
    // An empty registry is only warned about; listings and conversions still go on and report what
    // they find.
    if (registry.coders().empty() && registry.decoders().empty() && registry.connectors().empty() &&
        registry.filters().empty() && registry.others().empty()) {
        err << kWarningPrefix << kMsgNoPlugins << '"' << printable(registry.directory()) << "\"\n";
    }

    if (options.listPlugins) {
        printLines(out, core::versionsReport(registry));
        for (const std::string& warning : registry.warnings()) {
            err << kWarningPrefix << printable(warning) << '\n';
        }
    }
    if (options.listFormats) {
        printLines(out, formatListing(registry));
    }
    // Listing alone is a complete run; no files and no listing request is a usage error.
    if (options.files.empty()) {
        if (options.listPlugins || options.listFormats) {
            return kExitOk;
        }
        reportUsageError(err, kMsgNoInput);
        err << kMsgTryHelp << '\n';
        return kExitUsage;
    }

    const std::optional<core::Settings> settings = settingsFor(options, registry, err);
    if (!settings) {
        return kExitUsage;
    }

    const std::vector<std::string>& files = options.files;
    // Progress is shown only when the caller allows it and there is more than one file.
    ProgressLine progressLine(err, progress && files.size() > 1);
    core::BatchCallbacks callbacks;
    callbacks.started = [&](std::size_t index) {
        progressLine.show(index, files.size(), files[index]);
        return true;
    };
    // Every result goes to out; a failed one is repeated on err after the error prefix. Flushing
    // each line makes results appear as the batch runs.
    callbacks.finished = [&](std::size_t index, const core::ConversionResult& result) {
        progressLine.clear();
        const std::string line = resultLine(files[index], result);
        out << line << '\n' << std::flush;
        if (!result.converted) {
            err << kErrorPrefix << line << '\n' << std::flush;
        }
    };
    // Files are read and coded on a second thread while this one writes them, when the machine
    // has a core for it.
    callbacks.threads = std::clamp(std::thread::hardware_concurrency(), 1U, core::kMaxBatchThreads);
    const int converted = core::runBatch(registry, *settings, files, callbacks);
    // Wipes a progress line still showing when the batch ends; a no-op if the last result already
    // cleared it.
    progressLine.clear();
    out << core::convertedLine(converted) << '\n';
    // Success needs every file converted: 3 of 4 gives kExitSomeFailed.
    return static_cast<std::size_t>(converted) == files.size() ? kExitOk : kExitSomeFailed;
}

} // namespace

int run(int argc, const char* const* argv, std::ostream& out, std::ostream& err, bool progress) {
    const int code = runCommand(argc, argv, out, err, progress);
    // Output that never arrived (a full device, say) is a failure whatever the run did.
    out.flush();
    // A stream in a failed state after the flush turns kExitOk into kExitSomeFailed; any other
    // code is kept as it is.
    if (!out) {
        err << kErrorPrefix << kMsgReportLost << '\n';
        return code == kExitOk ? kExitSomeFailed : code;
    }
    return code;
}

} // namespace tonebridge::cli
