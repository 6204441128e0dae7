/*
 * Runs the main window. One table of commands yields the actions shared by the tool bar, the menus
 * and the shortcuts, and updateCommandStates enables them from the run flag, the row count and the
 * files still queued for adding. Added folders are expanded, and files are listed kAddChunk at a
 * time from timer callbacks. Convert takes a snapshot of the rows' paths and own options for a
 * worker thread running core::runBatch, and row updates come back as queued calls. The worker
 * shares m_converting, m_stop and m_silent; a close during a run sets stop and silent, and the
 * window closes once onConversionFinished has joined the worker.
 */
#include "main_win.h"

#include "about_box.h"
#include "gui_texts.h"
#include "list_pane.h"
#include "melody_view.h"
#include "midi_player.h"
#include "options_dlg.h"
#include "versions_dlg.h"

#include "tonebridge/core/conversion.h"
#include "tonebridge/core/file_list.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIcon>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

namespace tonebridge::gui {

namespace {

constexpr const char* kIconAdd = ":/tonebridge/add.png";
constexpr const char* kIconDelete = ":/tonebridge/delete.png";
constexpr const char* kIconConvert = ":/tonebridge/convert.png";
constexpr const char* kIconOptions = ":/tonebridge/options.png";
constexpr QSize kToolButtonImage(50, 40);
constexpr int kProgressWidth = 200;
/// A large Add lists this many files at a time, keeping the window responsive between parts.
constexpr int kAddChunk = 500;

/// Local files and folders among dropped URLs.
QStringList droppedFiles(const QMimeData* data) {
    QStringList files;
    // Null data, or data without URLs, yields an empty list, which the drag handlers treat as
    // nothing to accept.
    if (data == nullptr || !data->hasUrls()) {
        return files;
    }
    for (const QUrl& url : data->urls()) {
        const QFileInfo info(url.toLocalFile());
        // Remote URLs, and local paths that are neither a file nor a folder, are left out.
        if (url.isLocalFile() && (info.isFile() || info.isDir())) {
            files << url.toLocalFile();
        }
    }
    return files;
}

} // namespace

CMainWin::CMainWin(const core::PluginRegistry& registry, QWidget* parent)
    : QMainWindow(parent), m_registry(registry) {
    setObjectName(QStringLiteral("CMainWin"));
    setWindowTitle(QString::fromLatin1(text::kTitle));

    // The list fills the window; the melody view, when open, takes a resizable part below it.
    m_split = new QSplitter(Qt::Vertical, this);
    m_split->setObjectName(QStringLiteral("listMelodySplit"));
    m_split->setChildrenCollapsible(false);
    // The pane reads m_converting by reference, so its Delete rule sees every change a run makes;
    // the melody view gets m_settings by address before loadSettings fills it, so it sees the
    // loaded values.
    m_pane = new CListPane(registry, m_converting, kInitialWidth, m_split);
    m_melody = new CMelodyView(registry, m_pane, &m_settings, m_split);
    m_melody->hide();
    m_split->addWidget(m_pane);
    m_split->addWidget(m_melody);
    setCentralWidget(m_split);
    // Actions come first: the tool bar and the menus look them up through action(), which yields
    // null for an id not yet created.
    createActions();
    createToolBar();
    createMenus();
    createStatusBar();

    m_settings = core::loadSettings();
    // The pane keeps a pointer, so later changes to m_settings reach the next preview.
    m_pane->setSettings(&m_settings);
    connect(m_pane->listCtrl()->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CMainWin::followSelection);
    connect(m_pane, &CListPane::rowCountChanged, this, &CMainWin::followSelection);
    connect(m_pane, &CListPane::melodyRequested, this, [this] { showMelodyView(true); });
    connect(m_pane, &CListPane::playStopped, m_melody, &CMelodyView::stop);
    // Cleared before applyLayout, which may open the melody view and so run followSelection, which
    // reads this flag.
    m_converting.store(false);
    applyLayout();

    connect(m_pane, &CListPane::rowCountChanged, this, &CMainWin::updateCommandStates);
    // The Delete key on the list runs the Delete command, under its enable rule. The key
    // itself, not the standard Delete sequence: under X11 that also holds Ctrl+D, which
    // would collide with the menu's Ctrl+D and leave both dead.
    auto* deleteKey = new QShortcut(QKeySequence(Qt::Key_Delete), m_pane->listCtrl(), nullptr,
                                    nullptr, Qt::WidgetShortcut);
    connect(deleteKey, &QShortcut::activated, this, [this] {
        // The key goes through the action, so a press during a run or on an empty list does
        // nothing, just as the greyed menu item would.
        if (action(kCmdDeleteFiles)->isEnabled()) {
            action(kCmdDeleteFiles)->trigger();
        }
    });
    setAcceptDrops(true);
    setFocusProxy(m_pane);
    m_pane->setFocus();
    // Sets the first enable states; later updates follow row count changes, runs and adds.
    updateCommandStates();
}

CMainWin::~CMainWin() {
    if (m_worker.joinable()) {
        // Destroyed during a run without a close (a program shutting down): the worker
        // stops touching the rows and ends; the window must outlive it.
        m_destroying = true;
        m_silent.store(true);
        m_stop.store(true);
        // waitForWorker keeps handling events, so the worker's blocking row requests can run; with
        // m_destroying set, onConversionFinished only joins the worker and hides the progress bar.
        waitForWorker();
    }
}

void CMainWin::createActions() {
    struct Command {
        int id;
        const char* label;
        const char* prompt;
        const char* key;
        const char* icon;
        const char* iconText;
        void (CMainWin::*handler)();
    };
    // Exit and Melody have no handler. Melody is checkable and follows its toggled state; any
    // other command without a handler closes the window.
    const Command commands[] = {
        {kCmdAddFiles, text::kMenuAddFiles, text::kPromptAddFiles, text::kKeyAddFiles, kIconAdd,
         text::kButtonAdd, &CMainWin::onAddFiles},
        {kCmdAddFolder, text::kMenuAddFolder, text::kPromptAddFolder, nullptr, nullptr, nullptr,
         &CMainWin::onAddFolder},
        {kCmdDeleteFiles, text::kMenuDeleteFiles, text::kPromptDeleteFiles, text::kKeyDeleteFiles,
         kIconDelete, text::kButtonDelete, &CMainWin::deleteFiles},
        {kCmdExit, text::kMenuExit, text::kPromptExit, nullptr, nullptr, nullptr, nullptr},
        {kCmdConvert, text::kMenuConvert, text::kPromptConvert, text::kKeyConvert, kIconConvert,
         text::kButtonConvert, &CMainWin::startConversion},
        {kCmdOptions, text::kMenuOptions, text::kPromptOptions, text::kKeyOptions, kIconOptions,
         text::kButtonOptions, &CMainWin::onOptions},
        {kCmdStop, text::kMenuStop, text::kPromptStop, text::kKeyStop, nullptr, nullptr,
         &CMainWin::stopConversion},
        {kCmdViewMelody, text::kMenuViewMelody, text::kPromptViewMelody, nullptr, nullptr, nullptr,
         nullptr},
        {kCmdAbout, text::kMenuAbout, text::kPromptAbout, nullptr, nullptr, nullptr,
         &CMainWin::onAbout},
        {kCmdVersions, text::kMenuVersions, text::kPromptVersions, nullptr, nullptr, nullptr,
         &CMainWin::onVersions},
    };
    for (const Command& command : commands) {
        auto* act = new QAction(QString::fromLatin1(command.label), this);
        // Object names such as cmd32777 let each action be found by its command id.
        act->setObjectName(QStringLiteral("cmd%1").arg(command.id));
        act->setData(command.id);
        act->setStatusTip(QString::fromLatin1(command.prompt));
        if (command.key != nullptr) {
            act->setShortcut(QKeySequence(QString::fromLatin1(command.key)));
            // The shortcut works anywhere in this window, not only when the menu has focus.
            act->setShortcutContext(Qt::WindowShortcut);
        }
        if (command.icon != nullptr) {
            act->setIcon(QIcon(QString::fromLatin1(command.icon)));
            act->setIconText(QString::fromLatin1(command.iconText));
        }
        if (command.id == kCmdViewMelody) {
            act->setCheckable(true);
            connect(act, &QAction::toggled, this, &CMainWin::showMelodyView);
        } else if (command.handler != nullptr) {
            connect(act, &QAction::triggered, this, command.handler);
        } else {
            connect(act, &QAction::triggered, this, &QWidget::close);
        }
        m_actions[command.id] = act;
        addAction(act); // shortcuts work even while the menu bar is hidden
    }
}

void CMainWin::createToolBar() {
    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("toolbar128"));
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setIconSize(kToolButtonImage);
    bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // A disabled view action keeps the tool bar from being hidden through the context menu.
    bar->toggleViewAction()->setEnabled(false);
    for (int id : {kCmdAddFiles, kCmdDeleteFiles, kCmdConvert, kCmdOptions}) {
        bar->addAction(action(id));
        // The prompts go to the status bar only; the buttons show no tool tips.
        if (QWidget* button = bar->widgetForAction(action(id))) {
            // Installed on each button; eventFilter swallows their tool tip events.
            button->installEventFilter(this);
        }
    }
    addToolBar(Qt::TopToolBarArea, bar);
}

void CMainWin::createMenus() {
    QMenu* file = menuBar()->addMenu(QString::fromLatin1(text::kMenuFile));
    file->addAction(action(kCmdAddFiles));
    file->addAction(action(kCmdAddFolder));
    file->addAction(action(kCmdDeleteFiles));
    file->addSeparator();
    file->addAction(action(kCmdExit));
    QMenu* conversion = menuBar()->addMenu(QString::fromLatin1(text::kMenuConversion));
    conversion->addAction(action(kCmdConvert));
    conversion->addAction(action(kCmdOptions));
    conversion->addAction(action(kCmdStop));
    QMenu* view = menuBar()->addMenu(QString::fromLatin1(text::kMenuView));
    view->addAction(action(kCmdViewMelody));
    QMenu* help = menuBar()->addMenu(QString::fromLatin1(text::kMenuHelp));
    help->addAction(action(kCmdAbout));
    help->addAction(action(kCmdVersions));
}

void CMainWin::createStatusBar() {
    m_progress = new QProgressBar(this);
    m_progress->setMaximumWidth(kProgressWidth);
    m_progress->setTextVisible(true);
    m_progress->hide();
    statusBar()->addPermanentWidget(m_progress);
}

void CMainWin::resizeToFitScreen() {
    QSize size(kInitialWidth, kInitialHeight);
    if (const QScreen* where = screen()) {
        // The frame is not known before the window is shown; the room it takes is guessed
        // from the title bar's height, so the whole frame stays on the screen.
        const int frame = style()->pixelMetric(QStyle::PM_TitleBarHeight);
        // A title bar 30 pixels high takes 15 pixels from the available width and 45 from the
        // height; a smaller screen shrinks the window to fit.
        size = size.boundedTo(where->availableGeometry().size() - QSize(frame / 2, frame * 3 / 2));
    }
    resize(size);
}

QAction* CMainWin::action(int commandId) const {
    // An unknown id gives null; the ids used in this window are all created in createActions.
    const auto it = m_actions.find(commandId);
    return it == m_actions.end() ? nullptr : it->second;
}

bool CMainWin::isConverting() const {
    return m_converting.load();
}

void CMainWin::updateCommandStates() {
    const bool idle = !isConverting();
    const bool hasRows = m_pane->rowCount() > 0;
    action(kCmdAddFiles)->setEnabled(idle);
    action(kCmdAddFolder)->setEnabled(idle);
    // Stop is offered only during a run, and only until it has been asked for once.
    action(kCmdStop)->setEnabled(!idle && !m_stop.load());
    action(kCmdDeleteFiles)->setEnabled(idle && hasRows);
    // Convert waits until every queued add has been listed, since the run takes the rows as they
    // are when it starts.
    action(kCmdConvert)->setEnabled(idle && hasRows && m_pendingFiles.isEmpty());
    action(kCmdOptions)->setEnabled(idle);
}

void CMainWin::addFiles(const QStringList& paths) {
    // Ignored during a run and for an empty choice, such as a cancelled file dialog.
    if (isConverting() || paths.isEmpty()) {
        return;
    }
    // The files' folder, without its last separator, is where the next Add starts; a folder
    // added is itself that place.
    const QString first = QDir::toNativeSeparators(paths.front());
    const qsizetype cut = first.lastIndexOf(QDir::separator());
    // For /music/a.mid the next Add starts in /music; for the folder /music it starts in /music
    // itself. A path without a separator leaves srcdir unchanged.
    if (QFileInfo(first).isDir()) {
        m_settings.srcdir = QFile::encodeName(first).toStdString();
    } else if (cut >= 0) {
        m_settings.srcdir = QFile::encodeName(first.left(cut)).toStdString();
    }
    QStringList files;
    for (const QString& path : paths) {
        if (!QFileInfo(path).isDir()) {
            files << path;
            continue;
        }
        // A folder contributes the files core::readableFilesIn returns for it, not its own path.
        for (const std::string& inner :
             core::readableFilesIn(m_registry, QFile::encodeName(path).toStdString())) {
            files << QFile::decodeName(QByteArray::fromStdString(inner));
        }
    }
    // Files from a new Add join the queue. Listing starts here only when nothing was pending;
    // otherwise the running chain of timer calls takes them too.
    const bool idle = m_pendingFiles.isEmpty();
    m_pendingFiles += files;
    m_pendingTotal += static_cast<int>(files.size());
    if (idle) {
        addPendingFiles();
    }
}

void CMainWin::addPendingFiles() {
    // With 1200 files queued, the first call lists 500 and shows 500 of 1200, and the second shows
    // 1000 of 1200. The third lists the last 200, resets the total and hides the bar.
    const QStringList part = m_pendingFiles.mid(0, kAddChunk);
    m_pendingFiles.remove(0, part.size());
    m_pane->addFiles(part);
    if (m_pendingFiles.isEmpty()) {
        m_pendingTotal = 0;
        if (!isConverting()) {
            m_progress->hide();
        }
        updateCommandStates();
        return;
    }
    // The rest follows once the window has handled its events; Convert waits for the list.
    m_progress->setRange(0, m_pendingTotal);
    m_progress->setValue(m_pendingTotal - static_cast<int>(m_pendingFiles.size()));
    m_progress->show();
    updateCommandStates();
    // A zero-delay timer fires after the pending events, so painting and input are handled between
    // chunks.
    QTimer::singleShot(0, this, &CMainWin::addPendingFiles);
}

QStringList CMainWin::addFilesFilters() const {
    // Extensions mid and kar give: Midi File (*), All readable files (*.mid *.kar), mid files
    // (*.mid) and kar files (*.kar).
    QStringList filters{QString::fromLatin1(text::kAddFilesFilter)};
    const std::vector<std::string> extensions = core::readableExtensions(m_registry);
    // Without readable extensions, only the every-file entry is offered.
    if (extensions.empty()) {
        return filters;
    }
    QStringList all;
    QStringList each;
    for (const std::string& ext : extensions) {
        const QString pattern = QStringLiteral("*.") + QString::fromStdString(ext);
        all << pattern;
        each << QStringLiteral("%1%2 (%3)")
                    .arg(QString::fromStdString(ext), QLatin1String(text::kAddFilesOneType),
                         pattern);
    }
    filters << QStringLiteral("%1 (%2)").arg(QLatin1String(text::kAddFilesAllReadable),
                                             all.join(QLatin1Char(' ')));
    return filters + each;
}

void CMainWin::onAddFiles() {
    const QStringList files = QFileDialog::getOpenFileNames(
        this, QString(), QFile::decodeName(QByteArray::fromStdString(m_settings.srcdir)),
        addFilesFilters().join(QStringLiteral(";;")));
    addFiles(files);
}

void CMainWin::onAddFolder() {
    const QString folder = QFileDialog::getExistingDirectory(
        this, QString(), QFile::decodeName(QByteArray::fromStdString(m_settings.srcdir)));
    // A cancelled folder dialog returns an empty string, and nothing is added.
    if (!folder.isEmpty()) {
        addFiles({folder});
    }
}

void CMainWin::applyLayout() {
    m_layout = loadDesktopLayout();
    QHeaderView* header = m_pane->listCtrl()->horizontalHeader();
    for (const auto& [column, width] : m_layout.columnWidths) {
        // Saved widths for columns the header does not have are ignored.
        if (column >= 0 && column < header->count()) {
            header->resizeSection(column, width);
        }
    }
    if (m_layout.melodyShown) {
        showMelodyView(true);
    }
    // From here on a width changes only when the user drags it.
    connect(
        header, &QHeaderView::sectionResized, this,
        [this](int column, int /*oldWidth*/, int width) { m_layout.columnWidths[column] = width; });
}

void CMainWin::showMelodyView(bool shown) {
    m_layout.melodyShown = shown;
    action(kCmdViewMelody)->setChecked(shown);
    // When the view is already in the requested state, only its row is brought up to date, as when
    // a double-click asks for a view that is already open.
    if (shown == m_melody->isVisible()) {
        followSelection();
        return;
    }
    m_melody->setVisible(shown);
    if (shown) {
        if (!m_layout.splitter.isEmpty()) {
            m_split->restoreState(m_layout.splitter);
        } else {
            const int total = m_split->height();
            // Without a saved split the space is halved: 401 pixels become 200 and 201.
            m_split->setSizes({total / 2, total - total / 2});
        }
        followSelection();
    } else {
        // A hidden view is given no row.
        m_melody->showRow(std::nullopt);
    }
}

void CMainWin::followSelection() {
    // A run moves the selection row by row: the view catches up when it ends.
    if (m_melody->isVisible() && !isConverting()) {
        m_melody->showRow(m_pane->firstSelected());
    }
}

void CMainWin::stopConversion() {
    if (isConverting()) {
        // The worker receives m_stop as callbacks.stop; Stop greys once it has been asked for.
        m_stop.store(true);
        updateCommandStates();
    }
}

void CMainWin::deleteFiles() {
    if (isConverting()) {
        return;
    }
    m_pane->deleteFiles();
}

void CMainWin::startConversion() {
    if (isConverting() || m_pane->rowCount() == 0 || !m_pendingFiles.isEmpty()) {
        return;
    }
    // Every row is marked not converted before the run begins.
    core::markAllNotConverted(*m_pane);
    // Rows cannot be added or deleted during a run, so the files are fixed now.
    std::vector<std::string> files;
    for (int row = 0; row < m_pane->rowCount(); ++row) {
        files.push_back(core::rowFullPath(*m_pane, row));
    }
    // The flags are set before the worker starts, so the enable states below already show a run.
    m_converting.store(true);
    m_stop.store(false);
    m_silent.store(false);
    updateCommandStates();
    m_progress->setRange(0, static_cast<int>(files.size()));
    m_progress->setValue(0);
    m_progress->show();

    // The worker only converts; each row is shown by the user-interface thread, in order,
    // from requests queued to it. Once the window is closing, the rows are left as they are.
    core::BatchCallbacks callbacks;
    callbacks.stop = &m_stop;
    callbacks.started = [this](std::size_t index) {
        QMetaObject::invokeMethod(
            this,
            [this, row = static_cast<int>(index)] {
                if (!m_silent.load()) {
                    core::beginRow(*m_pane, row);
                    // The row's earlier outputs are cleared when it starts, so Open output folder
                    // is not offered for it until the run reports its new outputs.
                    m_pane->listCtrl()->rowsModel()->setOutputs(row, {});
                }
            },
            // The worker waits until the row is shown, so a Stop given while the user sees
            // a row is honoured before the next one.
            Qt::BlockingQueuedConnection);
        return true;
    };
    callbacks.finished = [this](std::size_t index, const core::ConversionResult& result) {
        QMetaObject::invokeMethod(
            this,
            [this, row = static_cast<int>(index), result] {
                if (!m_silent.load()) {
                    core::showResult(*m_pane, row, result);
                    m_pane->listCtrl()->rowsModel()->setOutputs(row, result.outputs);
                }
                // Progress moves even when silent; the bar hides only when the run ends.
                m_progress->setValue(row + 1);
            },
            Qt::QueuedConnection);
    };
    std::vector<std::optional<std::string>> own;
    for (int row = 0; row < m_pane->rowCount(); ++row) {
        // Own options are copied now as well; the worker asks for them by index, and an index past
        // the snapshot gets none.
        own.push_back(m_pane->listCtrl()->rowsModel()->ownOptions(row));
    }
    callbacks.ownOptions = [own = std::move(own)](std::size_t index) {
        return index < own.size() ? own[index] : std::nullopt;
    };
    m_workerDone.store(false);
    // The options cannot change during a run; the worker works on its own copy.
    m_worker = std::thread([this, settings = m_settings, files = std::move(files), callbacks] {
        const int converted = core::runBatch(m_registry, settings, files, callbacks);
        // Set before the final queued call, so waitForWorker's loop can end even if that call has
        // not yet run.
        m_workerDone.store(true);
        QMetaObject::invokeMethod(
            this,
            [this, converted] {
                if (!m_silent.load()) {
                    m_pane->setCounterLine(core::convertedLine(converted));
                }
                onConversionFinished();
            },
            Qt::QueuedConnection);
    });
}

void CMainWin::onConversionFinished() {
    // After waitForWorker has already finished the run, the later queued call finds nothing to
    // join and returns at once.
    if (!m_worker.joinable()) {
        return;
    }
    m_worker.join();
    // Cleared before close() below, so closeEvent takes its normal path and saves.
    m_converting.store(false);
    m_progress->hide();
    // During destruction only the join and the hiding happen; no states, signals or close follow.
    if (m_destroying) {
        return;
    }
    updateCommandStates();
    followSelection();
    emit conversionFinished();
    // Set when the user closed the window during the run; that close is carried out now.
    if (m_closeAfterRun) {
        close();
    }
}

void CMainWin::waitForWorker() {
    // User input is excluded, but queued calls still run, so the worker's blocking row requests
    // are served and the worker can reach its end.
    while (!m_workerDone.load()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents |
                                        QEventLoop::ExcludeUserInputEvents);
    }
    onConversionFinished();
}

void CMainWin::onOptions() {
    if (isConverting()) {
        return;
    }
    // Not available during a run, since the worker already holds its own copy of the settings.
    COptionsDlg dialog(m_settings, m_registry, this);
    dialog.exec();
    if (m_melody->isVisible()) {
        // An open melody view is redrawn for the options just set.
        m_melody->refresh();
    }
}

void CMainWin::onAbout() {
    CAboutBox box(this);
    box.exec();
}

void CMainWin::onVersions() {
    CVersionsDlg dialog(m_registry, this);
    dialog.exec();
}

void CMainWin::closeEvent(QCloseEvent* event) {
    if (isConverting()) {
        // Asked first: the run stops after the row it is on, then the window closes itself.
        event->ignore();
        // A second close while the window waits for the run does nothing; m_closeQuestion, when
        // set, answers in place of the box.
        if (m_closeAfterRun || !(m_closeQuestion ? m_closeQuestion() : askToStop())) {
            return;
        }
        m_closeAfterRun = true;
        // With silent set, the queued row updates leave the rows alone once the user has chosen to
        // leave.
        m_silent.store(true);
        m_stop.store(true);
        return;
    }
    m_pane->player()->stop();
    // Settings and layout are saved only on a close outside a run, and the splitter state is kept
    // only while the melody view is shown.
    core::saveSettings(m_settings);
    if (m_melody->isVisible()) {
        m_layout.splitter = m_split->saveState();
    }
    saveDesktopLayout(m_layout);
    event->accept();
}

bool CMainWin::askToStop() {
    return QMessageBox::question(this, QString::fromLatin1(text::kCloseDuringRunTitle),
                                 QString::fromLatin1(text::kCloseDuringRun)) == QMessageBox::Yes;
}

bool CMainWin::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        // Returning true consumes the tool tip, so the watched tool bar buttons show none.
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void CMainWin::dragEnterEvent(QDragEnterEvent* event) {
    // An event left unaccepted refuses the drop: nothing is accepted during a run or when no local
    // file or folder is dragged.
    if (!isConverting() && !droppedFiles(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    }
}

void CMainWin::dropEvent(QDropEvent* event) {
    // The run flag is checked again at the drop itself.
    const QStringList files = droppedFiles(event->mimeData());
    if (isConverting() || files.isEmpty()) {
        return;
    }
    addFiles(files);
    event->acceptProposedAction();
}

} // namespace tonebridge::gui
