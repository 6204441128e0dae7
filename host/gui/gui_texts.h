// Every label, prompt, message and command identifier of the desktop program, in one place.
#pragma once

#include "tonebridge/core/settings.h"

namespace tonebridge::gui {

/// Command identifiers of the menus, the tool bar and the row menu.
enum CommandId : int {
    kCmdAddFiles = 32777,
    kCmdDeleteFiles = 32778,
    kCmdConvert = 32780,
    kCmdOptions = 32781,
    kCmdAbout = 32787,
    kCmdVersions = 32788,
    kCmdPlay = 32791,
    kCmdRowDelete = 32792,
    kCmdAddFolder = 32793,
    kCmdStop = 32794,
    kCmdOpenOutputFolder = 32795,
    kCmdMelody = 32796,
    kCmdStopPlaying = 32797,
    kCmdViewMelody = 32798,
    kCmdExit = 57665,
};

/// Control identifiers, used as object names so that tests and tools can find the controls.
inline constexpr const char* kListCtrlName = "list32800";
inline constexpr const char* kCounterLineName = "counter65535";

namespace text {

inline constexpr const char* kTitle = core::kAppTitle;     // "Chimewright"
inline constexpr const char* kVersion = core::kAppVersion; // "4.10"

// Main menu.
inline constexpr const char* kMenuFile = "&File";
inline constexpr const char* kMenuAddFiles = "&Add file(s)\tCtrl+O";
inline constexpr const char* kMenuDeleteFiles = "Delete file(s)\tCtrl+D";
inline constexpr const char* kMenuAddFolder = "Add &folder...";
inline constexpr const char* kMenuExit = "&Exit";
inline constexpr const char* kMenuConversion = "&Conversion";
inline constexpr const char* kMenuConvert = "C&onvert\tCtrl+C";
inline constexpr const char* kMenuOptions = "&Options\tCtrl+G";
inline constexpr const char* kMenuStop = "&Stop\tEsc";
inline constexpr const char* kMenuView = "&View";
inline constexpr const char* kMenuViewMelody = "&Melody";
inline constexpr const char* kMenuHelp = "&?";
inline constexpr const char* kMenuAbout = "A&bout...";
inline constexpr const char* kMenuVersions = "DLL Versions";

// Shortcuts shown in the menu labels above.
inline constexpr const char* kKeyAddFiles = "Ctrl+O";
inline constexpr const char* kKeyDeleteFiles = "Ctrl+D";
inline constexpr const char* kKeyConvert = "Ctrl+C";
inline constexpr const char* kKeyOptions = "Ctrl+G";
inline constexpr const char* kKeyStop = "Esc";

// Command prompts, shown in the status bar.
inline constexpr const char* kPromptAddFiles = "Open and add file(s)";
inline constexpr const char* kPromptDeleteFiles = "Delete selected file(s)";
inline constexpr const char* kPromptConvert = "Convert file(s)";
inline constexpr const char* kPromptOptions = "Options to configure conversion";
inline constexpr const char* kPromptAbout = "About";
inline constexpr const char* kPromptVersions = "The version of each DLLs";
inline constexpr const char* kPromptExit = "Exit";
inline constexpr const char* kPromptAddFolder =
    "Add the readable files of a folder and its subfolders";
inline constexpr const char* kPromptStop = "Stop the conversion after the current file";
inline constexpr const char* kPromptViewMelody = "Show the selected file's melody below the list";

// Tool bar button names (icon only on screen; read by accessibility tools).
inline constexpr const char* kButtonAdd = "Add";
inline constexpr const char* kButtonDelete = "Delete";
inline constexpr const char* kButtonConvert = "Convert";
inline constexpr const char* kButtonOptions = "Options";

// Row menu.
inline constexpr const char* kRowMenuPlay = "Play";
inline constexpr const char* kRowMenuDelete = "Delete";
inline constexpr const char* kRowMenuStop = "Stop";
inline constexpr const char* kRowMenuMelody = "Melody";
inline constexpr const char* kRowMenuOpenOutputFolder = "Open output folder";

// Melody view.
inline constexpr const char* kMelodyStart = "Start";
inline constexpr const char* kMelodyHook = "Hook";
inline constexpr const char* kMelodyTranspose = "Transpose";
inline constexpr const char* kMelodyReset = "Reset";
inline constexpr const char* kMelodyResetTip =
    "Forget this row's own options: the Options dialog's apply";
inline constexpr const char* kMelodyPlay = "Play";
inline constexpr const char* kMelodyStop = "Stop";
inline constexpr const char* kMelodyTrack = "Track ";
inline constexpr const char* kMelodyDrums = " (drums)";
inline constexpr const char* kMelodyNoRow = "Select a file to see its melody.";
inline constexpr const char* kMelodyNoFilter =
    "No filter chosen: the melody is written as it is. Choose a filter in Options to arrange it.";
inline constexpr const char* kMelodyTrackTip = "Click a track's name to make it the melody";
inline constexpr const char* kMelodyEdgeTip =
    "Drag the kept window's right edge to change its length";
inline constexpr const char* kMelodySeconds = "s";
inline constexpr const char* kMelodySemitones = " semitones";

// Row tool tips: the files a conversion wrote; the mark of a row with its own filter options.
inline constexpr const char* kTipWritten = "Written:";
inline constexpr const char* kTipOwnOptions = "Own filter options: ";

// Add files dialog.
// "*": every file, also one without a point (a pattern "*.*" would hide those here).
inline constexpr const char* kAddFilesFilter = "Midi File (*)";
/// Then one entry for every readable extension together and one per extension.
inline constexpr const char* kAddFilesAllReadable = "All readable files";
inline constexpr const char* kAddFilesOneType = " files";

// Closing during a run.
inline constexpr const char* kCloseDuringRunTitle = "Conversion under way";
inline constexpr const char* kCloseDuringRun =
    "A conversion is under way. Stop it after the current file and close?";

// Play, when nothing can play the preview: one box titled "Message...", saying why the
// desktop's application did not play it and why the program itself cannot.
inline constexpr const char* kPlayNothing = "The melody cannot be played: ";
inline constexpr const char* kPlayNoApplication = "no application is set for MIDI files";
inline constexpr const char* kPlayCannotStart = " cannot be started";
inline constexpr const char* kPlayFailed = " failed to play it";
inline constexpr const char* kPlayAnd = ", and ";
inline constexpr const char* kPlayNoSynth = "this program was built without its synthesizer";
inline constexpr const char* kPlayNoAudioDevice = "no sound server or audio device can be opened";

// About box.
inline constexpr const char* kAboutTitle = "About";
inline constexpr const char* kAboutVersionJoin = " - V";
inline constexpr const char* kOk = "OK";
inline constexpr const char* kCancel = "Cancel";

// Options dialog.
inline constexpr const char* kOptionsTitle = "Options";
inline constexpr const char* kDestinationGroup = "Destination Directory";
inline constexpr const char* kSameAsSource = "Same as source";
inline constexpr const char* kSelectPath = "Select a path";
inline constexpr const char* kBrowse = "Browse...";
inline constexpr const char* kFormatsGroup = "Formats";
inline constexpr const char* kConnectorsGroup = "Connectors";
inline constexpr const char* kFiltersGroup = "Filters";
inline constexpr const char* kConnectorNone = "None";
inline constexpr const char* kBrowseTitle = "Please select a folder.";
// The chosen filter's options: the first row of a choice, and why OK is refused.
inline constexpr const char* kOptionFilterChooses = "(the filter's choice)";
inline constexpr const char* kOptionDefault = "(default) ";
inline constexpr const char* kOptionRefused = "This filter option cannot be used: ";

// Versions report.
inline constexpr const char* kVersionsTitle = "DLL Versions";
inline constexpr const char* kVersionsHeading =
    "The Version of each DLLs contained in the \"plugins\" directory :";

} // namespace text
} // namespace tonebridge::gui
