// CMainWin: the main window: menu, tool bar, status bar, the file list pane, the commands
// and their enable rules, the batch conversion worker and the settings.
#pragma once

#include "tonebridge/core/plugin_registry.h"
#include "tonebridge/core/settings.h"

#include <QMainWindow>
#include <QStringList>

#include "desktop_layout.h"

#include <atomic>
#include <functional>
#include <map>
#include <thread>

class QAction;
class QProgressBar;
class QSplitter;

namespace tonebridge::gui {

class CListPane;
class CMelodyView;

class CMainWin : public QMainWindow {
    Q_OBJECT
public:
    /// Size the window first opens with.
    static constexpr int kInitialWidth = 800;
    static constexpr int kInitialHeight = 600;

    /// Builds the pane, the bars and the menu and loads the settings. The registry may still
    /// be empty: the plug-ins are loaded after the window is shown.
    explicit CMainWin(const core::PluginRegistry& registry, QWidget* parent = nullptr);
    ~CMainWin() override;

    /// The first size, kInitialWidth by kInitialHeight, made no larger than the available
    /// area of the screen the window opens on (at 2x scaling 800 by 600 overflows a small one).
    void resizeToFitScreen();

    /// The action of a command identifier (menu item and tool bar button), or null.
    QAction* action(int commandId) const;
    CListPane* listPane() const { return m_pane; }
    CMelodyView* melodyView() const { return m_melody; }
    /// Opens or closes the melody view below the list (View > Melody).
    void showMelodyView(bool shown);
    QProgressBar* progressBar() const { return m_progress; }
    core::Settings& settings() { return m_settings; }
    bool isConverting() const;

    /// Add files, without the dialog: appends the rows and remembers the files' folder. A
    /// folder adds its readable files and those of its subfolders, in name order. Refused
    /// while a conversion runs.
    void addFiles(const QStringList& paths);
    /// The open dialog's filters: the documented catch-all first, then every readable
    /// extension together, then one per extension.
    QStringList addFilesFilters() const;
    /// Delete files: the selected rows, or all rows when none is selected.
    void deleteFiles();
    /// Convert: resets every row's Status and starts the conversion worker.
    void startConversion();
    /// Stop: the run under way ends after its current file.
    void stopConversion();
    /// Re-evaluates the enable rules of Add, Delete, Convert and Options.
    void updateCommandStates();
    /// Replaces the question asked when the window is closed during a run (true: stop and
    /// close); tests answer it themselves.
    void setCloseQuestion(std::function<bool()> question) { m_closeQuestion = std::move(question); }

signals:
    /// A conversion run has ended and its worker is gone.
    void conversionFinished();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void createActions();
    void createToolBar();
    void createMenus();
    void createStatusBar();

    void onAddFiles();
    void onAddFolder();
    bool askToStop();
    void applyLayout();
    /// Lists the next part of m_pendingFiles, and schedules the rest.
    void addPendingFiles();
    /// The melody view follows the selection while it is open.
    void followSelection();
    void onOptions();
    void onAbout();
    void onVersions();
    void onConversionFinished();
    /// Waits, keeping the window's events flowing, until the worker has ended.
    void waitForWorker();

    const core::PluginRegistry& m_registry;
    core::Settings m_settings;
    /// True from Convert until the worker has been joined; the pane reads it too.
    std::atomic<bool> m_converting{false};
    /// Set by Stop or when the window closes during a run: the run ends before its next file.
    std::atomic<bool> m_stop{false};
    /// Set when the window closes or goes during a run: the rows are no longer updated.
    std::atomic<bool> m_silent{false};
    std::function<bool()> m_closeQuestion;
    DesktopLayout m_layout;
    /// Files of a large Add still to be listed, a part at each turn of the event loop.
    QStringList m_pendingFiles;
    int m_pendingTotal = 0;
    CListPane* m_pane = nullptr;
    QSplitter* m_split = nullptr;
    CMelodyView* m_melody = nullptr;
    QProgressBar* m_progress = nullptr;
    std::map<int, QAction*> m_actions;
    std::thread m_worker;
    std::atomic<bool> m_workerDone{false};
    bool m_closeAfterRun = false;
    bool m_destroying = false;
};

} // namespace tonebridge::gui
