/*
 * Builds the file-list pane: a table model over the rows, the list control that shows it, a
 * plain-text counter line and a MIDI player for previews. Add and Delete turn Qt paths into native
 * 8-bit strings and pass the pane itself, as the core's RowAccess, to core::addFiles and
 * core::deleteFiles, then emit rowCountChanged. The row menu stores each command id in its
 * action's data, and runRowCommand dispatches on it. A preview merges the row's own filter options
 * into a copy of the shared settings before core::preparePreview writes the file the player opens.
 * Messages go to an installed sink, or else to a modal box.
 */
#include "list_pane.h"

#include "gui_texts.h"
#include "midi_player.h"

#include "tonebridge/core/file_list.h"
#include "tonebridge/core/preview.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPalette>
#include <QUrl>

namespace tonebridge::gui {

namespace {

/// Pane layout: the list leaves this much room on the right and at the bottom; the counter
/// line sits this far from the left and from the bottom.
constexpr int kListRightMargin = 4;
constexpr int kListBottomMargin = 23;
constexpr int kCounterLeft = 10;
constexpr int kCounterBottomOffset = 21;

// Takes the rows' default colours from the active palette's text and base colours, so unmarked
// rows look like any other list in the current theme.
core::RowColors systemListColors(const QPalette& palette) {
    return core::RowColors(toColorRef(palette.color(QPalette::Active, QPalette::Text)),
                           toColorRef(palette.color(QPalette::Active, QPalette::Base)));
}

} // namespace

CListPane::CListPane(const core::PluginRegistry& registry, const std::atomic<bool>& converting,
                     int width, QWidget* parent)
    : QWidget(parent), m_registry(registry), m_converting(converting),
      m_model(new RowsTableModel(systemListColors(palette()), this)),
      m_list(new CColorListCtrl(m_model, width, this)),
      m_counter(new QLabel(QString::fromLatin1(core::kCounterEmpty), this)),
      m_player(new MidiPlayer(registry, this)) {
    // Object names from gui_texts let the list and the counter be found by name; plain text keeps
    // a file name from being read as markup.
    m_list->setObjectName(kListCtrlName);
    m_counter->setObjectName(kCounterLineName);
    m_counter->setTextFormat(Qt::PlainText);
    m_counter->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    // The list reports the click in its viewport's coordinates; showRowMenu maps them to the
    // screen.
    connect(m_list, &QWidget::customContextMenuRequested, this, &CListPane::showRowMenu);
    connect(m_list, &QAbstractItemView::doubleClicked, this, [this] { emit melodyRequested(); });
    // A player that cannot start reports the reason, which is shown like any other message, under
    // the core's message title.
    connect(m_player, &MidiPlayer::cannotPlay, this, [this](const QString& problem) {
        showMessage(QString::fromUtf8(core::kTitleMessage), problem);
    });
    // Focus given to the pane lands on the list, so its keys work at once.
    setFocusProxy(m_list);
}

CListPane::~CListPane() = default;

void CListPane::addFiles(const QStringList& paths) {
    std::vector<std::string> fullPaths;
    fullPaths.reserve(static_cast<std::size_t>(paths.size()));
    for (const QString& path : paths) {
        // Each path gets native separators and the file system's 8-bit encoding, the form in which
        // the core stores paths in the rows.
        fullPaths.push_back(QFile::encodeName(QDir::toNativeSeparators(path)).toStdString());
    }
    core::addFiles(m_registry, *this, fullPaths);
    emit rowCountChanged();
}

void CListPane::deleteFiles() {
    // An empty list changes nothing, so no rowCountChanged is sent.
    if (rowCount() == 0) {
        return;
    }
    core::deleteFiles(*this);
    emit rowCountChanged();
}

std::unique_ptr<QMenu> CListPane::createRowMenu() {
    // With no selection there is no menu, and showRowMenu then shows nothing.
    if (!m_list->firstSelectedRow()) {
        return nullptr;
    }
    auto menu = std::make_unique<QMenu>(this);
    // Each action carries its command id in its data, and runRowCommand receives that id back.
    menu->addAction(QString::fromLatin1(text::kRowMenuPlay))->setData(kCmdPlay);
    QAction* remove = menu->addAction(QString::fromLatin1(text::kRowMenuDelete));
    remove->setData(kCmdRowDelete);
    // The conversion walks the rows by index: none may disappear under it.
    remove->setEnabled(!m_converting.load());
    menu->addSeparator();
    menu->addAction(QString::fromLatin1(text::kRowMenuMelody))->setData(kCmdMelody);
    // Stop is offered only while a preview plays.
    if (m_player->isPlaying()) {
        menu->addAction(QString::fromLatin1(text::kRowMenuStop))->setData(kCmdStopPlaying);
    }
    // Offered once the row has been converted.
    if (!m_model->outputs(*m_list->firstSelectedRow()).empty()) {
        menu->addAction(QString::fromLatin1(text::kRowMenuOpenOutputFolder))
            ->setData(kCmdOpenOutputFolder);
    }
    return menu;
}

void CListPane::runRowCommand(int commandId) {
    const std::optional<int> first = m_list->firstSelectedRow();
    if (!first) {
        return;
    }
    if (commandId == kCmdPlay) {
        playRow(*first);
    } else if (commandId == kCmdRowDelete && !m_converting.load()) {
        deleteFiles();
    } else if (commandId == kCmdOpenOutputFolder) {
        openOutputFolder(*first);
    } else if (commandId == kCmdMelody) {
        emit melodyRequested();
    } else if (commandId == kCmdStopPlaying) {
        m_player->stop();
        emit playStopped();
    }
}

void CListPane::showRowMenu(const QPoint& pos) {
    std::unique_ptr<QMenu> menu = createRowMenu();
    if (!menu) {
        return;
    }
    // exec blocks until the menu closes and returns null when it is dismissed without a choice.
    if (QAction* chosen = menu->exec(m_list->viewport()->mapToGlobal(pos))) {
        runRowCommand(chosen->data().toInt());
    }
}

void CListPane::playRow(int row, bool viewShowsReport) {
    // Only one preview plays at a time: the previous one ends before the new file is written.
    m_player->stop();
    // A row with its own filter options plays with them, as it converts.
    core::Settings settings = m_settings != nullptr ? *m_settings : core::Settings();
    // The row's options go into the local copy, so the main window's settings stay unchanged.
    if (const auto& own = m_model->ownOptions(row)) {
        settings.filteroptions = *own;
    }
    const core::PreviewResult result =
        core::preparePreview(m_registry, core::rowFullPath(*this, row), {}, settings);
    for (const core::PreviewMessage& message : result.messages) {
        // When the melody view shows the report and a file was written, plain messages are
        // skipped; messages with other titles, and every message when nothing was written, still
        // come as boxes.
        if (viewShowsReport && result.written && message.title == core::kTitleMessage) {
            continue;
        }
        showMessage(QString::fromLocal8Bit(message.title.c_str()),
                    QString::fromLocal8Bit(message.text.c_str()));
    }
    // When no file was written nothing plays, and the messages above are all the user gets.
    if (result.written) {
        m_player->start(QFile::decodeName(QByteArray::fromStdString(result.file)));
    }
}

void CListPane::openOutputFolder(int row) {
    // Only the first output's folder is opened; a row that has not been converted has no outputs,
    // and nothing happens.
    const std::vector<std::string>& outputs = m_model->outputs(row);
    if (outputs.empty()) {
        return;
    }
    // The desktop's file manager, through the portal when the program runs in a sandbox and
    // xdg-open otherwise: Qt chooses.
    const QString folder =
        QFileInfo(QFile::decodeName(QByteArray::fromStdString(outputs.front()))).absolutePath();
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void CListPane::showMessage(const QString& title, const QString& text) {
    if (m_messageSink) {
        m_messageSink(title, text);
        return;
    }
    // A modal box on this pane, without an icon; exec returns once OK is pressed.
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, this);
    box.exec();
}

// The RowAccess operations below forward to the model, the list control or the counter; core code
// such as addFiles and deleteFiles reaches the rows through them.
int CListPane::rowCount() {
    return m_model->rowCount();
}

std::string CListPane::cellText(int row, int column) {
    return m_model->cellText(row, column);
}

void CListPane::setCellText(int row, int column, const std::string& text) {
    m_model->setCellText(row, column, text);
}

bool CListPane::setRowTextColor(int row, uint32_t color) {
    return m_model->setRowTextColor(row, color);
}

bool CListPane::setRowBackgroundColor(int row, uint32_t color) {
    return m_model->setRowBackgroundColor(row, color);
}

void CListPane::setCounterLine(const std::string& text) {
    // The core's text is read as local 8-bit, as every string from the core is in this pane.
    m_counter->setText(QString::fromLocal8Bit(text.c_str()));
}

void CListPane::ensureVisible(int row) {
    m_list->ensureRowVisible(row);
}

void CListPane::setSelected(int row, bool selected) {
    m_list->setRowSelected(row, selected);
}

int CListPane::insertRow() {
    return m_model->appendRow();
}

void CListPane::deleteRow(int row) {
    m_model->removeRowAt(row);
}

void CListPane::deleteAllRows() {
    m_model->removeAll();
}

std::optional<int> CListPane::firstSelected() {
    return m_list->firstSelectedRow();
}

void CListPane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int cx = width();
    const int cy = height();
    // The list fills the pane less the margins, and the counter takes the strip under it. A
    // 600x400 pane gives a 596x377 list and a counter 596 wide and 21 high at (10, 379).
    m_list->setGeometry(0, 0, cx - kListRightMargin, cy - kListBottomMargin);
    m_counter->setGeometry(kCounterLeft, cy - kCounterBottomOffset, cx - kListRightMargin,
                           kCounterBottomOffset);
}

} // namespace tonebridge::gui
