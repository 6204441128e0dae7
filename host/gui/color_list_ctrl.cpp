/*
 * Wraps a core::RowsModel in a Qt table model and shows it in a read-only table view that selects
 * whole rows. RowsTableModel keeps a second vector of per-row extras (the written outputs and the
 * row's own options) that must stay index-aligned with m_rows. For that reason every append,
 * removal and reset changes both inside the matching begin/end notification pair. The cell and
 * colour setters report their changes through rowChanged so that attached views repaint.
 * CColorListCtrl does not own the model; it sets the column widths once from the width it is given
 * and turns Qt selections into sorted row numbers.
 */
#include "color_list_ctrl.h"

#include "gui_texts.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPalette>

#include <algorithm>
#include <array>

namespace tonebridge::gui {

namespace {

/// Each column's share of the list's width at creation (they add up to 1.02, so the last
/// column runs slightly past the edge, as it always has).
constexpr std::array<double, core::kColumnCount> kColumnWidthFractions = {0.22, 0.14, 0.16,
                                                                          0.18, 0.14, 0.18};

// The length comes from the std::string itself rather than from a terminator, so the whole buffer
// is converted from the local 8-bit encoding.
QString fromLocal(const std::string& text) {
    return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

// Red goes into bits 0–7, green into bits 8–15 and blue into bits 16–23, and the top byte stays
// zero, so alpha is lost; for example QColor(0x12, 0x34, 0x56) becomes 0x00563412.
uint32_t toColorRef(const QColor& color) {
    return static_cast<uint32_t>(color.red()) | (static_cast<uint32_t>(color.green()) << 8) |
           (static_cast<uint32_t>(color.blue()) << 16);
}

// This is the inverse of toColorRef: each channel is masked to one byte and bits 24–31 are
// ignored, so 0x00563412 gives red 0x12, green 0x34 and blue 0x56 at full opacity.
QColor fromColorRef(uint32_t value) {
    return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                  static_cast<int>((value >> 16) & 0xFF));
}

// m_extras starts empty and grows only through appendRow, one entry for each row appended.
RowsTableModel::RowsTableModel(const core::RowColors& defaults, QObject* parent)
    : QAbstractTableModel(parent), m_rows(defaults) {}

// The table is flat: any valid parent means a child level, and that level has no rows.
int RowsTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_rows.rowCount();
}

int RowsTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : core::kColumnCount;
}

// Indexes outside the table are rejected before m_rows is touched. A row without colours returns
// an invalid QVariant for the foreground and background roles, so the view falls back to its
// palette.
QVariant RowsTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !validRow(index.row()) || index.column() < 0 ||
        index.column() >= core::kColumnCount) {
        return {};
    }
    const core::Row& row = m_rows.row(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return fromLocal(row.cells[static_cast<std::size_t>(index.column())]);
    case Qt::ToolTipRole:
        return toolTip(index.row(), index.column());
    case Qt::ForegroundRole:
        return row.colors ? QVariant(fromColorRef(row.colors->textColor)) : QVariant();
    case Qt::BackgroundRole:
        return row.colors ? QVariant(fromColorRef(row.colors->backgroundColor)) : QVariant();
    case Qt::TextAlignmentRole:
        return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    default:
        return {};
    }
}

// Horizontal headers show the fixed headings, left-aligned like the cells; everything else,
// including the hidden vertical header, goes to the base class.
QVariant RowsTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < core::kColumnCount) {
        return QString::fromLatin1(core::kColumnHeadings[static_cast<std::size_t>(section)]);
    }
    if (orientation == Qt::Horizontal && role == Qt::TextAlignmentRole) {
        return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

// The tip is built as the cell text, then the own-options line (Type column only), then the
// written heading and one line per output. trimmed() drops the leading newline when the cell is
// empty. The row and column must be valid, which data() checks first.
QString RowsTableModel::toolTip(int row, int column) const {
    QString tip = fromLocal(m_rows.row(row).cells[static_cast<std::size_t>(column)]);
    // This indexes m_extras with the same row number used for m_rows, so the two vectors must
    // never differ in size.
    const Extras& extras = m_extras[static_cast<std::size_t>(row)];
    if (column == core::kColType && extras.options) {
        tip += QLatin1Char('\n') + QString::fromLatin1(text::kTipOwnOptions) +
               fromLocal(*extras.options);
    }
    if (!extras.outputs.empty()) {
        tip += QLatin1Char('\n') + QString::fromLatin1(text::kTipWritten);
        for (const std::string& output : extras.outputs) {
            tip += QLatin1Char('\n') + fromLocal(output);
        }
    }
    return tip.trimmed();
}

// An out-of-range row is ignored. No dataChanged is emitted, so the tool tip shows the new value
// the next time it is requested.
void RowsTableModel::setOutputs(int row, std::vector<std::string> outputs) {
    if (validRow(row)) {
        m_extras[static_cast<std::size_t>(row)].outputs = std::move(outputs);
    }
}

// The static empty vector gives invalid rows something to reference. A returned reference to a
// real row's outputs is invalidated by appendRow, removeRowAt or removeAll, because these
// reallocate or erase m_extras.
const std::vector<std::string>& RowsTableModel::outputs(int row) const {
    static const std::vector<std::string> none;
    return validRow(row) ? m_extras[static_cast<std::size_t>(row)].outputs : none;
}

void RowsTableModel::setOwnOptions(int row, std::optional<std::string> options) {
    if (validRow(row)) {
        m_extras[static_cast<std::size_t>(row)].options = std::move(options);
    }
}

const std::optional<std::string>& RowsTableModel::ownOptions(int row) const {
    static const std::optional<std::string> none;
    return validRow(row) ? m_extras[static_cast<std::size_t>(row)].options : none;
}

// The new row's index is the old count. Both vectors grow by one between the insert notifications,
// so a view never sees them with different sizes.
int RowsTableModel::appendRow() {
    const int row = m_rows.rowCount();
    beginInsertRows({}, row, row);
    m_rows.insertRow();
    m_extras.emplace_back();
    endInsertRows();
    return row;
}

// Erasing at the same position keeps the extras of later rows aligned as those rows shift up by
// one.
void RowsTableModel::removeRowAt(int row) {
    if (!validRow(row)) {
        return;
    }
    beginRemoveRows({}, row, row);
    m_rows.deleteRow(row);
    m_extras.erase(m_extras.begin() + row);
    endRemoveRows();
}

// A model reset is used instead of row removals, so views drop all their indexes and their
// selection at once.
void RowsTableModel::removeAll() {
    beginResetModel();
    m_rows.deleteAllRows();
    m_extras.clear();
    endResetModel();
}

// An invalid row yields an empty string.
std::string RowsTableModel::cellText(int row, int column) {
    return validRow(row) ? m_rows.cellText(row, column) : std::string();
}

// The column is checked here because rowChanged builds model indexes from it; only this one cell
// is reported as changed.
void RowsTableModel::setCellText(int row, int column, const std::string& text) {
    if (!validRow(row) || column < 0 || column >= core::kColumnCount) {
        return;
    }
    m_rows.setCellText(row, column, text);
    rowChanged(row, column, column);
}

// Returns false without a notification when the row is out of range or the core refuses the
// colour. Otherwise the whole row is reported as changed, because the colour applies to every
// cell.
bool RowsTableModel::setRowTextColor(int row, uint32_t color) {
    if (!validRow(row) || !m_rows.setRowTextColor(row, color)) {
        return false;
    }
    rowChanged(row, 0, core::kColumnCount - 1);
    return true;
}

bool RowsTableModel::setRowBackgroundColor(int row, uint32_t color) {
    if (!validRow(row) || !m_rows.setRowBackgroundColor(row, color)) {
        return false;
    }
    rowChanged(row, 0, core::kColumnCount - 1);
    return true;
}

void RowsTableModel::rowChanged(int row, int firstColumn, int lastColumn) {
    emit dataChanged(index(row, firstColumn), index(row, lastColumn));
}

// Each column gets a fixed pixel width from width × its fraction, truncated; for example width 500
// gives column 0 a width of 110 and column 1 a width of 70.
CColorListCtrl::CColorListCtrl(RowsTableModel* model, int width, QWidget* parent)
    : QTableView(parent), m_model(model) {
    setModel(model);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(true);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setCornerButtonEnabled(false);
    setTabKeyNavigation(false);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Rows have a fixed height equal to the font height plus 4 pixels.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    for (int column = 0; column < core::kColumnCount; ++column) {
        horizontalHeader()->resizeSection(
            column,
            static_cast<int>(width * kColumnWidthFractions[static_cast<std::size_t>(column)]));
    }

    // The selection keeps the system highlight colours when the list loses the focus.
    QPalette pal = palette();
    for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText}) {
        pal.setColor(QPalette::Inactive, role, pal.color(QPalette::Active, role));
    }
    setPalette(pal);
}

// This relies on selectedRowList being sorted, so that front() is the lowest row.
std::optional<int> CColorListCtrl::firstSelectedRow() const {
    const std::vector<int> rows = selectedRowList();
    if (rows.empty()) {
        return std::nullopt;
    }
    return rows.front();
}

std::vector<int> CColorListCtrl::selectedRowList() const {
    std::vector<int> rows;
    // A view without a selection model reports no rows.
    if (selectionModel() == nullptr) {
        return rows;
    }
    // selectedRows() returns indexes in selection order, not row order, which is why the list is
    // sorted afterwards.
    for (const QModelIndex& index : selectionModel()->selectedRows()) {
        rows.push_back(index.row());
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The Rows flag extends the single index to the whole row. There is no Clear flag, so other rows
// keep their state.
void CColorListCtrl::setRowSelected(int row, bool selected) {
    if (row < 0 || row >= m_model->rowCount()) {
        return;
    }
    const QModelIndex index = m_model->index(row, 0);
    selectionModel()->select(
        index, (selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                   QItemSelectionModel::Rows);
}

void CColorListCtrl::ensureRowVisible(int row) {
    if (row < 0 || row >= m_model->rowCount()) {
        return;
    }
    // EnsureVisible scrolls only as far as needed and leaves the view still if the row is already
    // shown.
    scrollTo(m_model->index(row, 0), QAbstractItemView::EnsureVisible);
}

} // namespace tonebridge::gui
