// The main window against the staged plug-ins: enable rules, Add, Delete, the row menu, a
// whole conversion run, closing (with and without a run) and the settings it saves.
#include "gui_test_support.h"

#include "gui_texts.h"
#include "list_pane.h"
#include "main_win.h"

#include "tonebridge/core/conversion.h"
#include "tonebridge/core/file_list.h"
#include "tonebridge/core/file_name.h"
#include "tonebridge/core/preview.h"
#include "tonebridge/core/rows.h"

#include <QAction>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>
#include <QUrl>

#include <memory>

namespace tonebridge::gui {
namespace {

using test::freshDir;
using test::writeFile;

// Upper bound for every wait on a run or on the window hiding, so a run that never ends fails its
// test instead of blocking the suite.
constexpr int kRunTimeoutMs = 30000;

// Fixture for the window tests. Tests that read settings back depend on SetUp:
// ClosingSavesTheSettings and the column-width test load, in a second window or through
// core::loadSettings, what an earlier window of the same test saved.
class MainWinTest : public ::testing::Test {
protected:
    void SetUp() override { test::freshSettingsStore(); }

    // Sizes the window to exactly kInitialWidth by kInitialHeight rather than calling
    // resizeToFitScreen, so the column widths checked below (800 times each fraction) do not
    // depend on the screen. The window is shown because visibility and key tests need a real
    // window. The pane's messages are routed into m_messages as "title|text".
    std::unique_ptr<CMainWin> makeWindow(const core::PluginRegistry& registry) {
        auto win = std::make_unique<CMainWin>(registry);
        win->resize(CMainWin::kInitialWidth, CMainWin::kInitialHeight);
        win->show();
        win->listPane()->setMessageSink([this](const QString& title, const QString& text) {
            m_messages << title + "|" + text;
        });
        return win;
    }

    // Text of one cell, as the pane renders it, converted to std::string for gtest comparisons.
    static std::string cell(CMainWin& win, int row, int column) {
        return win.listPane()->cellText(row, column);
    }
    // The row counter label below the list; its wording changes with the state: "no file in list",
    // "N file(s) in list", "N file(s) converted successfully".
    static std::string counter(CMainWin& win) {
        return win.listPane()->counterLabel()->text().toStdString();
    }
    // Dereferences the row's colors pointer without a check, so the row must exist and have its
    // colours set; each caller uses rows it has just added.
    static const core::RowColors& colors(CMainWin& win, int row) {
        return *win.listPane()->rowsModel().row(row).colors;
    }
    // The spy is created before startConversion so a conversionFinished emitted early is still
    // counted. On timeout the ASSERT leaves this helper only; gtest still marks the calling test
    // failed.
    static void runToEnd(CMainWin& win) {
        QSignalSpy finished(&win, &CMainWin::conversionFinished);
        win.startConversion();
        ASSERT_TRUE(finished.wait(kRunTimeoutMs));
    }
    // Clears first because setSelected only adds a row; the selection is then exactly the rows
    // given, which is what deleteFiles and the row menu act on.
    static void selectRows(CMainWin& win, std::initializer_list<int> rows) {
        win.listPane()->listCtrl()->clearSelection();
        for (int row : rows) {
            win.listPane()->setSelected(row, true);
        }
    }
    // True when the command's action, shared by menu item and tool bar button, is enabled.
    static bool enabled(CMainWin& win, int id) { return win.action(id)->isEnabled(); }

    QStringList m_messages;
};

// With no plug-ins the window opens at the initial size with an empty list and the six documented
// columns.
TEST_F(MainWinTest, OpensWithTheDocumentedFrameAndEmptyList) {
    auto win = makeWindow(test::noPlugins());
    EXPECT_EQ(win->windowTitle(), "Chimewright");
    EXPECT_EQ(win->size(), QSize(800, 600));
    EXPECT_EQ(counter(*win), "no file in list");

    const QHeaderView* header = win->listPane()->listCtrl()->horizontalHeader();
    // Each width is 800 times a fixed fraction: 800 x 0.22 = 176 (File), 0.14 = 112 (Size), 0.16 =
    // 128 (Type), 0.18 = 144 (Status), 0.14 = 112 (output Size), 0.18 = 144 (Path).
    const int widths[] = {176, 112, 128, 144, 112, 144}; // 800 x 0.22, 0.14, 0.16, 0.18, ...
    const char* headings[] = {"File", "Size", "Type", "Status", "Size", "Path"};
    ASSERT_EQ(header->count(), 6);
    for (int column = 0; column < 6; ++column) {
        EXPECT_EQ(header->sectionSize(column), widths[column]) << column;
        EXPECT_EQ(win->listPane()->listCtrl()->model()->headerData(column, Qt::Horizontal),
                  headings[column]);
    }

    // The accelerator is part of the action's text after a tab, while Convert's shortcut is
    // checked as a real key sequence.
    EXPECT_EQ(win->action(kCmdAddFiles)->text(), "&Add file(s)\tCtrl+O");
    EXPECT_EQ(win->action(kCmdConvert)->shortcut(), QKeySequence("Ctrl+C"));
    EXPECT_EQ(win->action(kCmdOptions)->statusTip(), "Options to configure conversion");
    auto* bar = win->findChild<QToolBar*>();
    ASSERT_NE(bar, nullptr);
    const QList<QAction*> buttons = bar->actions();
    // The tool bar holds four actions; only the first (Add) and last (Options) are pinned, and
    // each must carry an icon.
    ASSERT_EQ(buttons.size(), 4);
    EXPECT_EQ(buttons[0], win->action(kCmdAddFiles));
    EXPECT_EQ(buttons[3], win->action(kCmdOptions));
    for (QAction* button : buttons) {
        EXPECT_FALSE(button->icon().isNull());
    }
}

// Add and Options are enabled on an empty list; Delete and Convert need at least one row.
TEST_F(MainWinTest, EnableRulesFollowTheRowCountAndTheRun) {
    TB_REQUIRE_PLUGINS("midi_reader", "midi_writer");
    auto win = makeWindow(test::stagedPlugins());
    EXPECT_TRUE(enabled(*win, kCmdAddFiles));
    EXPECT_FALSE(enabled(*win, kCmdDeleteFiles));
    EXPECT_FALSE(enabled(*win, kCmdConvert));
    EXPECT_TRUE(enabled(*win, kCmdOptions));

    const QString dir = freshDir("rules");
    writeFile(dir + "/a.mid", test::tinyMidi());
    // The same file twice gives two rows, which enables Delete and Convert.
    win->addFiles({dir + "/a.mid", dir + "/a.mid"});
    EXPECT_TRUE(enabled(*win, kCmdDeleteFiles));
    EXPECT_TRUE(enabled(*win, kCmdConvert));

    // The worker waits for this thread at its first row operation, so the run is certainly
    // under way until events are processed.
    QSignalSpy finished(win.get(), &CMainWin::conversionFinished);
    // startConversion sets the run state synchronously, so the checks below see the running state
    // before any event is processed.
    win->startConversion();
    EXPECT_TRUE(win->isConverting());
    for (int id : {kCmdAddFiles, kCmdDeleteFiles, kCmdConvert, kCmdOptions}) {
        EXPECT_FALSE(enabled(*win, id)) << id;
    }
    // Only About, Versions and Exit stay available while the worker runs.
    for (int id : {kCmdAbout, kCmdVersions, kCmdExit}) {
        EXPECT_TRUE(enabled(*win, id)) << id;
    }
    EXPECT_TRUE(win->progressBar()->isVisible());
    // Commands arriving anyway are refused, and the row menu cannot delete under the run.
    win->addFiles({dir + "/a.mid"});
    win->deleteFiles();
    EXPECT_EQ(win->listPane()->rowCount(), 2);
    selectRows(*win, {0});
    std::unique_ptr<QMenu> menu = win->listPane()->createRowMenu();
    ASSERT_NE(menu, nullptr);
    // Play is allowed during a run, but the row menu's Delete is disabled, and calling the row
    // command directly is refused too.
    EXPECT_TRUE(menu->actions().at(0)->isEnabled());  // Play
    EXPECT_FALSE(menu->actions().at(1)->isEnabled()); // Delete
    win->listPane()->runRowCommand(kCmdRowDelete);
    EXPECT_EQ(win->listPane()->rowCount(), 2);

    // After conversionFinished the worker is gone: the progress bar hides and the four run-blocked
    // commands come back.
    ASSERT_TRUE(finished.wait(kRunTimeoutMs));
    EXPECT_FALSE(win->isConverting());
    EXPECT_FALSE(win->progressBar()->isVisible());
    for (int id : {kCmdAddFiles, kCmdDeleteFiles, kCmdConvert, kCmdOptions}) {
        EXPECT_TRUE(enabled(*win, id)) << id;
    }
}

// Keyboard shortcuts act on the active window, hence the activation and the wait before any key is
// sent.
TEST_F(MainWinTest, ShortcutsRunTheCommands) {
    TB_REQUIRE_PLUGINS("midi_reader", "midi_writer");
    auto win = makeWindow(test::stagedPlugins());
    win->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(win.get()));
    const QString dir = freshDir("keys");
    writeFile(dir + "/a.mid", test::tinyMidi());
    win->addFiles({dir + "/a.mid", dir + "/a.mid", dir + "/a.mid"});
    QWidget* list = win->listPane()->listCtrl();
    // Keys go to the focused list; the shortcuts must still reach the window's commands.
    list->setFocus();

    // The Delete key deletes the selection.
    selectRows(*win, {1});
    // Row 1 of three is selected, so Delete leaves 2 rows.
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(win->listPane()->rowCount(), 2);
    // Ctrl+D deletes the selection too.
    selectRows(*win, {0});
    QTest::keyClick(list, Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(win->listPane()->rowCount(), 1);
    // Ctrl+C converts (it is not taken by the list as "copy").
    QSignalSpy finished(win.get(), &CMainWin::conversionFinished);
    // isConverting is true right after the key press, so the shortcut reached startConversion
    // synchronously.
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(win->isConverting());
    ASSERT_TRUE(finished.wait(kRunTimeoutMs));
}

// Covers how each path becomes a row: known, unknown and double extensions, no extension, a
// missing file and a repeated file.
TEST_F(MainWinTest, AddShowsSizeTypeStatusAndPath) {
    TB_REQUIRE_PLUGINS("midi_reader");
    auto win = makeWindow(test::stagedPlugins());
    const QString dir = freshDir("add");
    const QByteArray midi = test::tinyMidi();
    writeFile(dir + "/a.mid", midi);
    writeFile(dir + "/b.xyz", "xyz");
    writeFile(dir + "/c.mid.zzz", "zz");
    writeFile(dir + "/readme", "text");
    // Six paths give six rows in the given order; nothing is dropped or merged.
    win->addFiles({dir + "/a.mid", dir + "/b.xyz", dir + "/c.mid.zzz", dir + "/readme",
                   dir + "/missing.mid", dir + "/a.mid"});

    ASSERT_EQ(win->listPane()->rowCount(), 6);
    EXPECT_EQ(counter(*win), "6 file(s) in list");
    // The Path column holds the folder in native separators followed by core::kPathSeparator.
    const std::string path = QDir::toNativeSeparators(dir).toStdString() + core::kPathSeparator;
    EXPECT_EQ(cell(*win, 0, core::kColFile), "a.mid");
    EXPECT_EQ(cell(*win, 0, core::kColSize), std::to_string(midi.size()));
    EXPECT_EQ(cell(*win, 0, core::kColType), "mid");
    EXPECT_EQ(cell(*win, 0, core::kColStatus), "Not Converted");
    // Output size stays empty until the row has been converted.
    EXPECT_EQ(cell(*win, 0, core::kColOutSize), "");
    EXPECT_EQ(cell(*win, 0, core::kColPath), path);
    // The Type column labels an extension no plug-in reads as "unknow". A double extension labels
    // both parts: c.mid.zzz gives "mid.unknow", the known inner part then the unknown outer one. A
    // name without an extension is "unknow" as well.
    EXPECT_EQ(cell(*win, 1, core::kColType), "unknow");
    EXPECT_EQ(cell(*win, 2, core::kColType), "mid.unknow");
    EXPECT_EQ(cell(*win, 3, core::kColType), "unknow");
    // A file that cannot be opened is still listed.
    EXPECT_EQ(cell(*win, 4, core::kColSize), "");
    EXPECT_EQ(cell(*win, 4, core::kColStatus), "File cannot be opened !");
    // The same file twice gives two rows.
    EXPECT_EQ(cell(*win, 5, core::kColFile), "a.mid");
    // The next Add starts in the files' folder.
    EXPECT_EQ(win->settings().srcdir, QDir::toNativeSeparators(dir).toStdString());
    // New rows show the list's own colours.
    EXPECT_EQ(colors(*win, 0).textColor,
              toColorRef(win->listPane()->listCtrl()->palette().color(QPalette::Text)));
}

// A connector plug-in can wrap a readable format. a.GD75.bin shows "gd75.bin" in lower case, and
// b.xyz.bin shows "unknow.bin" because its outer part is known and its inner part is not.
TEST_F(MainWinTest, AddLabelsConnectorWrappedTypes) {
    TB_REQUIRE_PLUGINS("gd75_reader", "binary_to_text");
    auto win = makeWindow(test::stagedPlugins());
    const QString dir = freshDir("add-wrapped");
    for (const char* name : {"a.GD75.bin", "b.xyz.bin"}) {
        writeFile(dir + "/" + name, "00");
    }
    win->addFiles({dir + "/a.GD75.bin", dir + "/b.xyz.bin"});
    EXPECT_EQ(cell(*win, 0, core::kColType), "gd75.bin");
    EXPECT_EQ(cell(*win, 1, core::kColType), "unknow.bin");

    // Without any plug-in both parts are unknown.
    auto bare = makeWindow(test::noPlugins());
    // With no plug-ins neither part of the name is known.
    bare->addFiles({dir + "/a.GD75.bin"});
    EXPECT_EQ(cell(*bare, 0, core::kColType), "unknow.unknow");
}

// A file named directly is listed whatever its type. A dropped folder only contributes readable
// files, and a remote URL is skipped.
TEST_F(MainWinTest, DroppedFilesAreAddedAndRemoteOnesRefused) {
    auto win = makeWindow(test::noPlugins());
    const QString dir = freshDir("drop");
    writeFile(dir + "/dropped.mid", "x");
    QMimeData data;
    // The folder holds nothing readable without plug-ins: it adds no row.
    data.setUrls({QUrl::fromLocalFile(dir + "/dropped.mid"), QUrl::fromLocalFile(dir),
                  QUrl("https://example.org/remote.mid")});

    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Starting from not-accepted means an accepted event proves dragEnterEvent accepted it.
    enter.setAccepted(false);
    QCoreApplication::sendEvent(win.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(win.get(), &drop);
    // Exactly one row: the folder added nothing and the https URL was ignored.
    ASSERT_EQ(win->listPane()->rowCount(), 1);
    EXPECT_EQ(cell(*win, 0, core::kColFile), "dropped.mid");
    EXPECT_EQ(counter(*win), "1 file(s) in list");

    // Nothing usable: the drag is refused.
    QMimeData folderOnly;
    // With only a non-local URL there is nothing to add, so the drag is not accepted.
    folderOnly.setUrls({QUrl("https://example.org/remote.mid")});
    QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, &folderOnly, Qt::LeftButton,
                            Qt::NoModifier);
    refused.setAccepted(false);
    QCoreApplication::sendEvent(win.get(), &refused);
    EXPECT_FALSE(refused.isAccepted());
}

// Only files whose extensions the staged plug-ins read are added. z.gd75.txt counts through the
// text connector; notes.xyz and c.mid.zzz do not.
TEST_F(MainWinTest, DroppedFolderAddsItsReadableFilesInNameOrder) {
    TB_REQUIRE_PLUGINS("midi_reader", "gd75_reader", "text_to_binary");
    auto win = makeWindow(test::stagedPlugins());
    const QString dir = freshDir("drop-folder");
    for (const char* name : {"b.mid", "a/z.gd75.txt", "a/y.mid", "notes.xyz", "c.mid.zzz"}) {
        writeFile(dir + "/" + name, "x");
    }
    // A link back to the top must not add its files twice, nor loop.
    ASSERT_TRUE(QFile::link(dir, dir + "/a/loop"));
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(dir)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(win.get(), &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(win.get(), &drop);

    std::vector<std::string> added;
    for (int row = 0; row < win->listPane()->rowCount(); ++row) {
        added.push_back(core::rowFullPath(*win->listPane(), row));
    }
    const std::string top = QDir::toNativeSeparators(dir).toStdString();
    // Name order over the whole tree puts a/y.mid and a/z.gd75.txt before b.mid. The a/loop link
    // adds no second copy.
    EXPECT_EQ(added,
              (std::vector<std::string>{top + "/a/y.mid", top + "/a/z.gd75.txt", top + "/b.mid"}));
    EXPECT_EQ(win->settings().srcdir, top);
    // The open dialog offers the documented filter first, then what the plug-ins read.
    const QStringList filters = win->addFilesFilters();
    // At least three entries: the catch-all, the combined list and one or more per-extension
    // filters.
    ASSERT_GE(filters.size(), 3);
    EXPECT_EQ(filters[0], "Midi File (*)");
    EXPECT_TRUE(filters[1].contains("*.mid") && filters[1].contains("*.gd75"))
        << filters[1].toStdString();
    EXPECT_TRUE(filters.contains("mid files (*.mid)"));
}

// The first window lives in its own scope so it is closed and destroyed, saving its layout, before
// the next window loads it.
TEST_F(MainWinTest, DraggedColumnWidthAndMelodyViewAreKeptForTheNextStart) {
    {
        auto win = makeWindow(test::noPlugins());
        win->listPane()->listCtrl()->horizontalHeader()->resizeSection(core::kColPath, 300);
        win->showMelodyView(true);
        EXPECT_TRUE(win->close());
    }
    auto next = makeWindow(test::noPlugins());
    const QHeaderView* header = next->listPane()->listCtrl()->horizontalHeader();
    EXPECT_EQ(header->sectionSize(core::kColPath), 300);
    // Only the dragged column keeps a saved width; the others return to 800 x fraction.
    EXPECT_EQ(header->sectionSize(core::kColFile), 176); // untouched: 800 x 0.22
    EXPECT_TRUE(next->action(kCmdViewMelody)->isChecked());
}

// Fifty rows let the test tell a run that stops after its current file apart from one that
// finishes.
TEST_F(MainWinTest, StopEndsARunAfterTheCurrentFile) {
    TB_REQUIRE_PLUGINS("midi_reader", "midi_writer");
    auto win = makeWindow(test::stagedPlugins());
    const QString dir = freshDir("stop");
    const QString out = freshDir("stop-out");
    QStringList files;
    for (int i = 0; i < 50; ++i) {
        // Two-digit zero-padded names (00 to 49) make name order match i, so row 0 is 00.mid.
        files << dir + QStringLiteral("/%1.mid").arg(i, 2, 10, QLatin1Char('0'));
        writeFile(files.back(), test::tinyMidi());
    }
    win->addFiles(files);
    win->settings().select = 1;
    win->settings().destdir = QDir::toNativeSeparators(out).toStdString();
    win->settings().coderdllid = core::kMidiWriterId;

    // Stop as soon as the run shows its first row.
    QObject::connect(win->listPane()->listCtrl()->selectionModel(),
                     &QItemSelectionModel::selectionChanged, win.get(), [&win] {
                         if (win->action(kCmdStop)->isEnabled()) {
                             win->action(kCmdStop)->trigger();
                             EXPECT_FALSE(win->action(kCmdStop)->isEnabled());
                         }
                     });
    QSignalSpy finished(win.get(), &CMainWin::conversionFinished);
    win->startConversion();
    ASSERT_TRUE(finished.wait(kRunTimeoutMs));

    int converted = 0;
    // A successful row has an empty Status, so counting leading empty statuses counts converted
    // rows. Exactly 1 means the current file finished and no later one started.
    while (converted < 50 && cell(*win, converted, core::kColStatus).empty()) {
        ++converted;
    }
    EXPECT_EQ(converted, 1);
    for (int row = converted; row < 50; ++row) {
        // Rows the stopped run never reached keep the "not converted" set by startConversion.
        EXPECT_EQ(cell(*win, row, core::kColStatus), "not converted") << row;
    }
    EXPECT_EQ(counter(*win), std::to_string(converted) + " file(s) converted successfully");
    EXPECT_TRUE(enabled(*win, kCmdConvert));
    EXPECT_FALSE(enabled(*win, kCmdStop));
    // A converted row names its output and offers its folder.
    if (converted > 0) {
        // A converted row's tool tip names its output file, and its row menu ends with "Open
        // output folder".
        const QString tip =
            win->listPane()->listCtrl()->rowsModel()->index(0, 0).data(Qt::ToolTipRole).toString();
        EXPECT_TRUE(tip.contains(out + "/00.mid")) << tip.toStdString();
        selectRows(*win, {0});
        EXPECT_EQ(win->listPane()->createRowMenu()->actions().back()->text(), "Open output folder");
    }
}

TEST_F(MainWinTest, DeleteRemovesTheSelectionOrEverything) {
    auto win = makeWindow(test::noPlugins());
    const QString dir = freshDir("delete");
    QStringList files;
    for (const char* name : {"r0", "r1", "r2", "r3"}) {
        writeFile(dir + "/" + name, "x");
        files << dir + "/" + name;
    }
    win->addFiles(files);

    // Deleting selected rows 0 and 2 keeps r1 and r3 in their original order.
    selectRows(*win, {0, 2});
    win->deleteFiles();
    ASSERT_EQ(win->listPane()->rowCount(), 2);
    EXPECT_EQ(cell(*win, 0, core::kColFile), "r1");
    EXPECT_EQ(cell(*win, 1, core::kColFile), "r3");
    EXPECT_EQ(counter(*win), "2 file(s) in list");

    selectRows(*win, {0, 1});
    win->deleteFiles();
    EXPECT_EQ(win->listPane()->rowCount(), 0);
    // Emptying the list through a selection reads "0 file(s) in list", while deleting with no
    // selection reads "no file in list". With no rows, Delete is disabled.
    EXPECT_EQ(counter(*win), "0 file(s) in list");
    EXPECT_FALSE(enabled(*win, kCmdDeleteFiles));

    win->addFiles(files);
    win->listPane()->listCtrl()->clearSelection();
    // With no selection, deleteFiles removes every row.
    win->deleteFiles();
    EXPECT_EQ(win->listPane()->rowCount(), 0);
    EXPECT_EQ(counter(*win), "no file in list");
}

TEST_F(MainWinTest, RowMenuNeedsASelectionAndDeletesEverySelectedRow) {
    auto win = makeWindow(test::noPlugins());
    const QString dir = freshDir("menu");
    writeFile(dir + "/x", "x");
    win->addFiles({dir + "/x", dir + "/x", dir + "/x"});
    // With no row selected there is no row menu at all: the call returns null.
    EXPECT_EQ(win->listPane()->createRowMenu(), nullptr);

    selectRows(*win, {1, 2});
    std::unique_ptr<QMenu> menu = win->listPane()->createRowMenu();
    ASSERT_NE(menu, nullptr);
    // Play and Delete first; then the melody view's entry (and Stop while a preview plays).
    ASSERT_EQ(menu->actions().size(), 4);
    EXPECT_EQ(menu->actions()[0]->text(), "Play");
    EXPECT_EQ(menu->actions()[1]->text(), "Delete");
    EXPECT_EQ(menu->actions()[3]->text(), "Melody");
    // The row command deletes every selected row, 1 and 2, leaving one.
    win->listPane()->runRowCommand(kCmdRowDelete);
    EXPECT_EQ(win->listPane()->rowCount(), 1);
    EXPECT_EQ(counter(*win), "1 file(s) in list");
}

// One good file, one with a .mid name but no MIDI content, and one without an extension: only the
// first converts.
TEST_F(MainWinTest, ConvertRunReportsEveryRow) {
    TB_REQUIRE_PLUGINS("midi_reader", "midi_writer");
    auto win = makeWindow(test::stagedPlugins());
    const QString dir = freshDir("convert");
    const QString out = freshDir("convert-out");
    writeFile(dir + "/good.mid", test::tinyMidi());
    writeFile(dir + "/bad.mid", "this is not a MIDI file");
    writeFile(dir + "/readme", "no extension");
    win->addFiles({dir + "/good.mid", dir + "/bad.mid", dir + "/readme"});
    win->settings().select = 1;
    win->settings().destdir = QDir::toNativeSeparators(out).toStdString();
    win->settings().coderdllid = core::kMidiWriterId;

    QSignalSpy finished(win.get(), &CMainWin::conversionFinished);
    win->startConversion();
    // Every Status is reset before the worker touches a row.
    for (int row = 0; row < 3; ++row) {
        // Rows are reset to the lower-case "not converted" before the worker runs, unlike the "Not
        // Converted" shown on Add.
        EXPECT_EQ(cell(*win, row, core::kColStatus), "not converted") << row;
    }
    ASSERT_TRUE(finished.wait(kRunTimeoutMs));

    EXPECT_EQ(counter(*win), "1 file(s) converted successfully");
    // Success leaves Status empty, paints the row black on white, and shows the written size
    // followed by " - ".
    EXPECT_EQ(cell(*win, 0, core::kColStatus), "");
    EXPECT_EQ(colors(*win, 0).textColor, core::kColorBlack);
    EXPECT_EQ(colors(*win, 0).backgroundColor, core::kColorWhite);
    QFile written(out + "/good.mid");
    ASSERT_TRUE(written.exists());
    EXPECT_EQ(cell(*win, 0, core::kColOutSize), std::to_string(written.size()) + " - ");
    // Both failures are painted red on yellow with no output size; a name without an extension
    // fails with "Input format not supported".
    for (int row : {1, 2}) {
        EXPECT_EQ(colors(*win, row).textColor, core::kColorRed) << row;
        EXPECT_EQ(colors(*win, row).backgroundColor, core::kColorYellow) << row;
        EXPECT_EQ(cell(*win, row, core::kColOutSize), "") << row;
    }
    EXPECT_EQ(cell(*win, 2, core::kColStatus), "error : Input format not supported");
    // The last row stays selected, alone.
    EXPECT_EQ(win->listPane()->listCtrl()->selectedRowList(), std::vector<int>{2});

    // A second run starts from "not converted" again and converts the same way.
    ASSERT_TRUE(QFile::remove(out + "/good.mid"));
    runToEnd(*win);
    EXPECT_EQ(counter(*win), "1 file(s) converted successfully");
    EXPECT_TRUE(QFile::exists(out + "/good.mid"));
}

TEST_F(MainWinTest, RunWithoutTheChosenCoderConvertsNothing) {
    TB_REQUIRE_PLUGINS("midi_reader");
    auto win = makeWindow(test::stagedPlugins());
    const QString dir = freshDir("nocoder");
    writeFile(dir + "/a.mid", test::tinyMidi());
    win->addFiles({dir + "/a.mid"});
    // No staged plug-in has this coder id, so each row fails with "No coder Found" and nothing
    // converts.
    win->settings().coderdllid = 0x7654321;
    runToEnd(*win);
    EXPECT_EQ(counter(*win), "0 file(s) converted successfully");
    EXPECT_EQ(cell(*win, 0, core::kColStatus), "error : No coder Found");
}

// The settings are written on Exit. srcdir comes from the Add, not from the assignments.
TEST_F(MainWinTest, ClosingSavesTheSettings) {
    auto win = makeWindow(test::noPlugins());
    const QString dir = freshDir("close");
    writeFile(dir + "/a.mid", "x");
    win->addFiles({dir + "/a.mid"});
    win->settings().select = 1;
    win->settings().destdir = "/some/where";
    win->settings().coderdllid = 0x2000002;
    win->settings().connectordllid = 0x3000001;
    win->settings().lauchconnector = 1;
    // Exit closes and hides the window; only after that does loadSettings see the values.
    win->action(kCmdExit)->trigger();
    EXPECT_FALSE(win->isVisible());

    const core::Settings saved = core::loadSettings();
    EXPECT_EQ(saved.select, 1);
    EXPECT_EQ(saved.destdir, "/some/where");
    EXPECT_EQ(saved.coderdllid, 0x2000002);
    EXPECT_EQ(saved.srcdir, QDir::toNativeSeparators(dir).toStdString());
    EXPECT_EQ(saved.connectordllid, 0x3000001);
    EXPECT_EQ(saved.lauchconnector, 1);

    // A new window starts from what was saved; closing it by the close box saves again.
    auto next = makeWindow(test::noPlugins());
    EXPECT_EQ(next->settings().destdir, "/some/where");
    next->settings().destdir = "/else";
    // close() returns true here: with no run, closing is not questioned.
    EXPECT_TRUE(next->close());
    EXPECT_EQ(core::loadSettings().destdir, "/else");
}

TEST_F(MainWinTest, ClosingDuringARunStopsItAndThenCloses) {
    TB_REQUIRE_PLUGINS("midi_reader", "midi_writer");
    auto win = makeWindow(test::stagedPlugins());
    const QString dir = freshDir("close-run");
    const QString out = freshDir("close-run-out");
    writeFile(dir + "/a.mid", test::tinyMidi());
    win->addFiles({dir + "/a.mid", dir + "/a.mid", dir + "/a.mid"});
    win->settings().select = 1;
    win->settings().destdir = QDir::toNativeSeparators(out).toStdString();
    win->settings().coderdllid = core::kMidiWriterId;

    int asked = 0;
    // The question answers no first and yes the second time, counting how often the window asked.
    win->setCloseQuestion([&] { return ++asked == 2; });
    QSignalSpy finished(win.get(), &CMainWin::conversionFinished);
    win->startConversion();
    // The first close is refused because the answer was to go on; the run continues.
    EXPECT_FALSE(win->close()); // the user chose to go on
    // With yes, the run is told to stop, but close still returns false: the window stays until the
    // worker has ended.
    EXPECT_FALSE(win->close()); // refused for now: the window waits for the worker
    EXPECT_TRUE(win->isVisible());
    ASSERT_TRUE(finished.wait(kRunTimeoutMs));
    // Once the worker is gone the window closes by itself, saving the settings in use.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !win->isVisible(); }, kRunTimeoutMs));
    EXPECT_EQ(core::loadSettings().coderdllid, core::kMidiWriterId);
    // The run stopped before touching the remaining rows.
    EXPECT_EQ(cell(*win, 2, core::kColStatus), "not converted");
}

TEST_F(MainWinTest, DestroyingDuringARunWaitsForTheWorker) {
    TB_REQUIRE_PLUGINS("midi_reader", "midi_writer");
    auto win = makeWindow(test::stagedPlugins());
    const QString dir = freshDir("destroy-run");
    writeFile(dir + "/a.mid", test::tinyMidi());
    win->addFiles({dir + "/a.mid", dir + "/a.mid"});
    // The unknown coder makes each row fail quickly, so the worker is most likely still running
    // when the window is destroyed.
    win->settings().coderdllid = 0x7654321;
    win->startConversion();
    // The destructor must wait for the worker before the window's members go, or the worker would
    // update a destroyed window.
    win.reset(); // must neither hang nor touch a destroyed window (the sanitizers watch)
    SUCCEED();
}

// Checks that key and focus tests on a machine with a display run on the X platform rather than a
// headless one.
TEST(DisplayTest, RunsOnTheXDisplayWhenThereIsOne) {
    // Keys, focus and shortcuts are the X server's here, not the headless platform's.
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        GTEST_SKIP() << "no X display";
    }
    EXPECT_EQ(QGuiApplication::platformName(), "xcb");
}

// A file without a point in its name must appear in the Add dialog under its filter, next to one
// with an extension.
TEST_F(MainWinTest, AddDialogShowsFilesWithoutAPoint) {
    const QString dir = freshDir("add-dialog");
    writeFile(dir + "/readme", "no extension");
    writeFile(dir + "/tune.mid", test::tinyMidi());
    QFileDialog dialog(nullptr, QString(), dir, QString::fromLatin1(text::kAddFilesFilter));
    // The non-native dialog is needed for its "listView" child to exist and be inspected.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.show();
    auto* view = dialog.findChild<QListView*>("listView");
    ASSERT_NE(view, nullptr);
    const auto shown = [view] {
        QStringList names;
        const QModelIndex root = view->rootIndex();
        for (int row = 0; row < view->model()->rowCount(root); ++row) {
            names << view->model()->index(row, 0, root).data().toString();
        }
        return names;
    };
    // The dialog's file model fills in asynchronously, so the test polls; on failure the names
    // actually shown are printed.
    EXPECT_TRUE(test::waitUntil([&] {
        const QStringList names = shown();
        return names.contains("readme") && names.contains("tune.mid");
    })) << shown().join(", ").toStdString();
}

} // namespace
} // namespace tonebridge::gui
