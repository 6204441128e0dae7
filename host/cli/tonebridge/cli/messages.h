// Every text the command-line converter words itself. The per-file status texts come from
// the core and the plug-ins and are shown unchanged.
#pragma once

#include "tonebridge/plugin_ids.h"

#include <cstddef>
#include <cstdint>

namespace tonebridge::cli {

// The program's name is also repeated literally inside kErrorPrefix, kWarningPrefix, kMsgTryHelp
// and the help footer's examples.
inline constexpr const char* kProgramName = "tonebridge-cli";
// This text joins a name to its version in the first version line, as in "Name - V4.10".
inline constexpr const char* kVersionSeparator = " - V";

/// Exit codes.
inline constexpr int kExitOk = 0;         ///< every file converted (or a listing was shown)
// Because 1 also means some file did not convert, it can come back from an otherwise sound run.
inline constexpr int kExitSomeFailed = 1; ///< at least one file did not convert
inline constexpr int kExitUsage = 2;      ///< the command line cannot be carried out

/// The word that turns the connector (or the filter) off.
inline constexpr const char* kConnectorNone = "none";

/// The shipped filter that --fit chooses.
using tonebridge::kFitFilterId;

/// Prefix of every command-line error on stderr.
inline constexpr const char* kErrorPrefix = "tonebridge-cli: ";
// Warnings extend the error prefix, so every line on stderr starts with the program's name.
inline constexpr const char* kWarningPrefix = "tonebridge-cli: warning: ";

inline constexpr const char* kMsgNoInput = "no input file given";
inline constexpr const char* kMsgTryHelp = "Try 'tonebridge-cli --help' for more information.";
// Messages ending in a space, or in ": ", are completed by appending what the user typed or the
// folder or name concerned.
inline constexpr const char* kMsgUnknownFormat = "unknown format ";
inline constexpr const char* kMsgUnknownConnector = "unknown connector ";
inline constexpr const char* kMsgNoFormatWithId = "no loaded format has the identifier ";
inline constexpr const char* kMsgNoConnectorWithId = "no loaded connector has the identifier ";
inline constexpr const char* kMsgUnknownFilter = "unknown filter ";
inline constexpr const char* kMsgNoFilterWithId = "no loaded filter has the identifier ";
// Shown when --fit or one of the shipped filter's option names is given but the filter with
// kFitFilterId is not loaded.
inline constexpr const char* kMsgNoFitFilter =
    "the ringtone filter is not loaded: --fit and its options need it";
inline constexpr const char* kMsgFilterOptionsNeedFilter =
    "--fit-for and the filter's options need a filter (--fit)";
// Followed by the nearest known name, which closestName offers only when it is close enough to be
// a likely typo.
inline constexpr const char* kMsgDidYouMean = "did you mean ";
// Shown when neither --format nor a saved choice names an output format.
inline constexpr const char* kMsgNoFormatChosen =
    "no output format chosen: give one with --format (the saved choice of the desktop program "
    "is used otherwise)";
inline constexpr const char* kMsgSavedFormatMissing = "the saved format is not loaded: ";
inline constexpr const char* kMsgNoPlugins = "no plug-in found in ";
inline constexpr const char* kMsgEmptyArgument = "empty value for ";
inline constexpr const char* kMsgDestMissing = "destination folder does not exist: ";
inline constexpr const char* kMsgDestNotFolder = "destination is not a folder: ";
inline constexpr const char* kMsgDestNotWritable = "cannot write into the destination folder: ";
// Standard output can fail after files were already converted, so this is reported on stderr.
inline constexpr const char* kMsgReportLost = "the report could not be written to standard output";

/// Per-file report words.
inline constexpr const char* kWordConverted = "converted";
// Used when a file failed without a status text, giving, for example, "bad.mid: failed".
inline constexpr const char* kWordFailed = "failed";
// Follows the sizes joined by " + ", as in "1 + 2 + 3 bytes".
inline constexpr const char* kWordBytes = " bytes";
// Stands in place of sizes and the arrow when a converted file has no outputs.
inline constexpr const char* kWordNothingWritten = "nothing written";
// Separates the sizes from the output names, which are joined by ", ".
inline constexpr const char* kArrow = " -> ";

/// Listing headings.
inline constexpr const char* kHeadFormats = "Formats (--format NAME|ID):";
inline constexpr const char* kHeadConnectors = "Connectors (--connector NAME|ID|none):";
inline constexpr const char* kHeadInputs = "Readable files (by extension):";
// Put under any listing heading that has no entries, so the three headings always appear.
inline constexpr const char* kListNone = "  (none)";
// Completed with a connector's input extension, telling which files that connector unwraps.
inline constexpr const char* kConnectorInputNote = "unwraps files ending in .";

/// Help texts, and the width of the help's option column.
inline constexpr std::size_t kHelpColumnWidth = 36;
// The embedded line breaks keep this paragraph's width fixed, independent of kHelpColumnWidth.
inline constexpr const char* kHelpDescription =
    "Converts ringtone melodies between the formats of the installed plug-ins (MIDI files,\n"
    "GD75 and GD85/95 melody streams, hexadecimal text), exactly as the desktop program\n"
    "tonebridge does. Each FILE is read by the decoder of its extension; a name with two\n"
    "extensions (tune.gd75.txt) is first unwrapped by the connector of the last one.\n";
inline constexpr const char* kHelpFiles = "Input files";
inline constexpr const char* kHelpFormat =
    "Output format: its name (case-insensitive, e.g. Midi, \"Panasonic GD75\"), its output "
    "extension (gd75), or its identifier in decimal or 0x hex. Default: the format saved by "
    "the desktop program";
inline constexpr const char* kHelpConnector =
    "Connector applied to the output: its name (Txt, \"Txt to bin\"), extension or identifier, "
    "or none. Default: none with --format, else the saved connector";
inline constexpr const char* kHelpDest =
    "Folder to write the outputs into (not created). Default: beside each source with "
    "--format, else the saved destination";
inline constexpr const char* kHelpPlugins =
    "Plug-in folder. Default: the folder beside the program (../lib/tonebridge/plugins once "
    "installed, else plugins/ beside it), never the current folder's unless the program lives "
    "there. Libraries and folders other users may write are not loaded (--list-plugins warns)";
inline constexpr const char* kHelpFit =
    "Arrange each melody with the ringtone filter so that it fits the output format (or the "
    "--fit-for format): voices chosen, made monophonic, quantised, transposed, cut to fit";
inline constexpr const char* kHelpFilter =
    "Filter applied between reading and writing: its name, identifier, or none. Default: "
    "none with --format, else the saved filter";
inline constexpr const char* kHelpFitFor =
    "Arrange for this format instead of the output format (e.g. --fit-for gd75 --format Midi "
    "writes the GD75 arrangement as MIDI); implies --fit";
inline constexpr const char* kHelpFilterOption =
    "An option of the filter, as the filter lists it below; repeatable; implies --fit when no "
    "filter is named";
// Together with an option name and kHelpImpliesFit, this builds the help line of each shortcut
// option (--track, --voices and the rest), whose leading semicolon lets it be appended.
inline constexpr const char* kHelpShippedOption = "The ringtone filter's option ";
inline constexpr const char* kHelpImpliesFit = "; implies --fit";
// Heads the list of the loaded filters' options, which is filled only when --help asks for it.
inline constexpr const char* kHelpFilterOptionsHead =
    "Filter options (--filter-option NAME=VALUE; each value is checked before any file is\n"
    "converted; an option not given is the filter's own choice):\n";
// Shown in place of that list when no loaded filter publishes options.
inline constexpr const char* kHelpNoFilterOptions = "  (no loaded filter takes options)\n";
// Opens a parenthesis in which an option's default value follows.
inline constexpr const char* kHelpDefaultOpen = " (default ";
inline constexpr const char* kHelpListFormats =
    "List the output formats, connectors and readable extensions";
inline constexpr const char* kHelpListPlugins =
    "Show every loaded plug-in's name, version and date by kind; warn on stderr about what was "
    "not loaded and about plug-ins sharing an identifier or an extension";
inline constexpr const char* kHelpVersion = "Show the version and exit";
// The naming rule described here matches outputName: the source name is cut at its first point,
// "_i" is added only when a file has several outputs, and then the format's and connector's
// extensions are appended. The exit statuses listed match kExitOk, kExitSomeFailed and kExitUsage.
inline constexpr const char* kHelpFooter =
    "Output names: the source name cut at its first point, then the format's extension and\n"
    "the connector's (tune.mid -> tune.gd75.txt); several outputs of one file are numbered\n"
    "tune_0.gd75, tune_1.gd75. Existing files are replaced. The settings are never saved.\n"
    "\n"
    "Output: one line per file on stdout (status, output sizes, files written), then the\n"
    "count of files converted. Errors go to stderr; with a terminal on stderr, [i/n] shows\n"
    "the progress.\n"
    "\n"
    "Exit status: 0 every file converted, 1 some file failed, 2 bad command line.\n"
    "\n"
    "Examples:\n"
    "  tonebridge-cli --format \"Panasonic GD75\" tune.mid          writes tune.gd75\n"
    "  tonebridge-cli --format gd75 --connector Txt tune.mid      writes tune.gd75.txt\n"
    "  tonebridge-cli --format Midi --dest out tune.gd75.txt      writes out/tune.mid\n"
    "  tonebridge-cli --format gd75 --fit song.mid                arranges song.mid to fit\n"
    "  tonebridge-cli --fit-for gd75 --format Midi song.mid       the arrangement as MIDI\n"
    "  tonebridge-cli --list-formats";

} // namespace tonebridge::cli
