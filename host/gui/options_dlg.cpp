/*
 * The options dialog edits the settings in place: the destination folder, the coder, an optional
 * connector and filter, and the chosen filter's options. The constructor lays the controls out at
 * fixed dialog-unit positions, then initialise fills the lists from the registry and selects the
 * stored choices. Choosing another filter rebuilds the options panel through showFilterOptions,
 * which also moves the buttons and resizes the dialog. OK goes through accept, which checks the
 * option fields with optionsFromFields before it writes anything to the settings. The folder
 * chooser and the problem box are held in members that start as a folder dialog and a warning box.
 */
#include "options_dlg.h"

#include "dialog_units.h"
#include "gui_texts.h"

#include "tonebridge/core/filter_options.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>

#include <optional>

namespace tonebridge::gui {

namespace {

// Sorting stays off so the rows keep the registry's order and the "none" row added first stays at
// row 0, which the row-0 checks in showFilterOptions and accept rely on.
QListWidget* makeList(QWidget* parent) {
    auto* list = new QListWidget(parent);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list->setSortingEnabled(false);
    return list;
}

/// The selected row of a single-selection list, or -1.
int selectedRow(const QListWidget* list) {
    // With single selection there is at most one selected row; an empty selection gives -1, which
    // callers treat as "nothing chosen".
    const QModelIndexList rows = list->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.front().row();
}

/// Adds a row showing the plug-in's name with its identifier as the row's data; plug-ins
/// without a name to show get no row.
QListWidgetItem* addPluginItem(QListWidget* list, const core::Plugin& plugin) {
    // Because nameless plug-ins are skipped, row numbers do not match registry positions, so
    // identifiers travel in the row's data instead.
    if (!plugin.displayName()) {
        return nullptr;
    }
    auto* item = new QListWidgetItem(QString::fromLocal8Bit(plugin.displayName()->c_str()), list);
    // A plug-in without an identifier gets a row with no UserRole data, which selectedId reports
    // as none.
    if (plugin.id()) {
        item->setData(Qt::UserRole, *plugin.id());
    }
    return item;
}

/// The identifier of the selected row, or none (no selection, or a row without one).
std::optional<int32_t> selectedId(const QListWidget* list) {
    const QList<QListWidgetItem*> items = list->selectedItems();
    if (items.isEmpty()) {
        return std::nullopt;
    }
    // Rows added with addItem, such as the "none" rows, carry no data and land here.
    const QVariant data = items.front()->data(Qt::UserRole);
    if (!data.isValid()) {
        return std::nullopt;
    }
    return static_cast<int32_t>(data.toInt());
}

/// The filters' group sits under the connectors; the dialog grows by its height and the
/// buttons move down with it. A chosen filter's options add a row each below that.
constexpr int kFiltersDrop = 62;
// In dialog units: the dialog is 239 + 62 = 301 high and the buttons sit at 214 + 62 = 276; the
// options panel starts at 262, just below the filters group, which ends at 204 + 55 = 259. With
// two options, extra is 30: the buttons move to 306 and the dialog to 331.
constexpr int kDialogHeight = 239 + kFiltersDrop;
constexpr int kButtonsTop = 214 + kFiltersDrop;
constexpr int kOptionsTop = 262;
constexpr int kOptionRowHeight = 15;

// Cancelling the folder dialog returns an empty string, which browse ignores.
QString defaultFolderChooser(QWidget* parent) {
    return QFileDialog::getExistingDirectory(
        parent, QString::fromLatin1(text::kBrowseTitle),
        QStandardPaths::writableLocation(QStandardPaths::DesktopLocation),
        QFileDialog::ShowDirsOnly);
}

void defaultProblemShower(QWidget* parent, const QString& problem) {
    QMessageBox::warning(parent, QString::fromLatin1(text::kOptionsTitle), problem);
}

QString fromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

COptionsDlg::COptionsDlg(core::Settings& settings, const core::PluginRegistry& registry,
                         QWidget* parent)
    : QDialog(parent), m_settings(settings), m_registry(registry),
      m_chooseFolder(defaultFolderChooser), m_showProblem(defaultProblemShower) {
    // buildControls must run first: initialise fills and selects widgets it creates.
    buildControls();
    initialise();
}

void COptionsDlg::buildControls() {
    setWindowTitle(QString::fromLatin1(text::kOptionsTitle));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    const DialogUnits du(this);
    // The size for a filter without options; showFilterOptions sets it again whenever the options
    // change.
    setFixedSize(du.size(259, kDialogHeight));

    // Group boxes first, so the controls drawn over their frames stay on top.
    auto* destination = new QGroupBox(QString::fromLatin1(text::kDestinationGroup), this);
    destination->setGeometry(du.rect(7, 4, 242, 52));
    auto* formats = new QGroupBox(QString::fromLatin1(text::kFormatsGroup), this);
    formats->setGeometry(du.rect(7, 64, 245, 61));
    auto* connectors = new QGroupBox(QString::fromLatin1(text::kConnectorsGroup), this);
    connectors->setGeometry(du.rect(7, 134, 245, 65));
    auto* filters = new QGroupBox(QString::fromLatin1(text::kFiltersGroup), this);
    filters->setGeometry(du.rect(7, 204, 245, 55));

    m_sameAsSource = new QRadioButton(QString::fromLatin1(text::kSameAsSource), this);
    m_sameAsSource->setGeometry(du.rect(15, 15, 114, 10));
    m_selectPath = new QRadioButton(QString::fromLatin1(text::kSelectPath), this);
    m_selectPath->setGeometry(du.rect(15, 27, 119, 10));
    m_path = new QLabel(this);
    m_path->setTextFormat(Qt::PlainText);
    m_path->setWordWrap(false);
    m_path->setGeometry(du.rect(27, 39, 171, 12));
    m_browse = new QPushButton(QString::fromLatin1(text::kBrowse), this);
    m_browse->setAutoDefault(false);
    m_browse->setGeometry(du.rect(202, 39, 39, 12));

    m_formats = makeList(this);
    m_formats->setGeometry(du.rect(14, 76, 232, 38));
    m_connectors = makeList(this);
    m_connectors->setGeometry(du.rect(13, 148, 233, 43));
    m_filters = makeList(this);
    m_filters->setGeometry(du.rect(13, 216, 233, 36));
    // Filled with one form row per option of the shown filter, and hidden while there are none.
    m_optionsPanel = new QWidget(this);
    m_optionsLayout = new QFormLayout(m_optionsPanel);
    m_optionsLayout->setContentsMargins(0, 0, 0, 0);
    m_optionsPanel->hide();

    m_ok = new QPushButton(QString::fromLatin1(text::kOk), this);
    m_ok->setDefault(true);
    m_ok->setGeometry(du.rect(8, kButtonsTop, 72, 14));
    m_cancel = new QPushButton(QString::fromLatin1(text::kCancel), this);
    m_cancel->setAutoDefault(false);
    m_cancel->setGeometry(du.rect(178, kButtonsTop, 72, 14));

    // clicked fires only on user action, so initialise calls applyEnableRule itself after setting
    // the checked state.
    connect(m_sameAsSource, &QRadioButton::clicked, this, &COptionsDlg::applyEnableRule);
    connect(m_selectPath, &QRadioButton::clicked, this, &COptionsDlg::applyEnableRule);
    connect(m_browse, &QPushButton::clicked, this, &COptionsDlg::browse);
    // OK calls this class's accept, which can refuse and keep the dialog open.
    connect(m_ok, &QPushButton::clicked, this, &COptionsDlg::accept);
    connect(m_cancel, &QPushButton::clicked, this, &COptionsDlg::reject);
}

void COptionsDlg::initialise() {
    // Only select == 1 means a chosen folder; any other stored value falls back to "same as
    // source".
    m_selectPath->setChecked(m_settings.select == 1);
    if (!m_selectPath->isChecked()) {
        m_sameAsSource->setChecked(true);
    }
    applyEnableRule();
    // The folder is kept in the file system's encoding; accept encodes it back the same way.
    m_path->setText(QFile::decodeName(QByteArray::fromStdString(m_settings.destdir)));

    for (const core::Plugin& coder : m_registry.coders()) {
        if (QListWidgetItem* item = addPluginItem(m_formats, coder);
            item != nullptr && coder.id() == m_settings.coderdllid) {
            m_formats->setCurrentItem(item);
        }
    }
    // When no coder matches the stored identifier, the first row is chosen, so OK always has a
    // coder to store if any exists.
    if (selectedRow(m_formats) < 0 && m_formats->count() > 0) {
        m_formats->setCurrentRow(0);
    }

    // Row 0 means no connector; a stored connector is reselected only when lauchconnector is
    // nonzero, otherwise row 0 stays selected.
    m_connectors->addItem(QString::fromLatin1(text::kConnectorNone));
    m_connectors->setCurrentRow(0);
    for (const core::Plugin& connector : m_registry.connectors()) {
        if (QListWidgetItem* item = addPluginItem(m_connectors, connector);
            item != nullptr && m_settings.lauchconnector != 0 &&
            connector.id() == m_settings.connectordllid) {
            m_connectors->setCurrentItem(item);
        }
    }

    // The same scheme for filters, with the same "none" text at row 0.
    m_filters->addItem(QString::fromLatin1(text::kConnectorNone));
    m_filters->setCurrentRow(0);
    for (const core::Plugin& filter : m_registry.filters()) {
        if (QListWidgetItem* item = addPluginItem(m_filters, filter);
            item != nullptr && m_settings.lauchfilter != 0 &&
            filter.id() == m_settings.filterdllid) {
            m_filters->setCurrentItem(item);
        }
    }
    // Shows the options of the filter selected now, filled from the stored text; row 0 shows none.
    showFilterOptions(m_settings.filteroptions);
    // Another filter starts from its own defaults; the stored one from the stored options.
    connect(m_filters, &QListWidget::itemSelectionChanged, this, [this] {
        const std::optional<int32_t> id =
            selectedRow(m_filters) > 0 ? selectedId(m_filters) : std::nullopt;
        showFilterOptions(id == m_settings.filterdllid ? m_settings.filteroptions : std::string());
    });
}

QWidget* COptionsDlg::filterOptionField(const QString& name) const {
    // Fields are found by the object name set to the option's name when the row was built.
    return m_optionsPanel->findChild<QWidget*>(name, Qt::FindDirectChildrenOnly);
}

void COptionsDlg::showFilterOptions(const std::string& optionsText) {
    // removeRow deletes the row's label and field, so no widgets of the previous filter remain to
    // be found by name.
    while (m_optionsLayout->rowCount() > 0) {
        m_optionsLayout->removeRow(0);
    }
    m_shownFilter = nullptr;
    if (const std::optional<int32_t> id = selectedId(m_filters); id && selectedRow(m_filters) > 0) {
        m_shownFilter = m_registry.filterById(*id);
    }
    const std::vector<core::FilterOption> none;
    const std::vector<core::FilterOption>& options =
        m_shownFilter != nullptr ? m_shownFilter->filterOptions() : none;
    // Text that cannot be split gives no pairs, so every field starts empty; pairs naming no
    // option of this filter are ignored.
    const std::vector<core::OptionPair> given =
        core::splitOptionsText(optionsText).value_or(std::vector<core::OptionPair>());
    for (const core::FilterOption& option : options) {
        QString value;
        // When a key appears twice, the last pair wins.
        for (const auto& [key, typed] : given) {
            if (key == option.name) {
                value = fromUtf8(typed);
            }
        }
        const QString values = fromUtf8(core::describeValues(option));
        QWidget* field = nullptr;
        if (option.type == TB_OPTION_CHOICE) {
            auto* combo = new QComboBox(m_optionsPanel);
            // The first row leaves the choice to the filter.
            combo->addItem(option.defaultValue.empty()
                               ? QString::fromLatin1(text::kOptionFilterChooses)
                               : QString::fromLatin1(text::kOptionDefault) +
                                     fromUtf8(option.defaultValue));
            for (const std::string& choice : option.choices) {
                combo->addItem(fromUtf8(choice));
            }
            // A value that is not one of the choices gives -1 from findText, and max turns it into
            // row 0, the filter's own choice.
            combo->setCurrentIndex(std::max(0, combo->findText(value, Qt::MatchExactly)));
            field = combo;
        } else {
            auto* edit = new QLineEdit(value, m_optionsPanel);
            edit->setPlaceholderText(values);
            field = edit;
        }
        field->setObjectName(fromUtf8(option.name));
        field->setToolTip(fromUtf8(option.help) + " (" + values + ")");
        m_optionsLayout->addRow(fromUtf8(option.name), field);
    }

    // The dialog keeps its size with no options to show and grows by a row per option.
    const DialogUnits du(this);
    const int rows = static_cast<int>(options.size());
    const int extra = rows * kOptionRowHeight;
    // With no options the panel's height is max(-2, 0) = 0 and the dialog keeps its base size; one
    // option gives extra 15 and a panel 13 high.
    m_optionsPanel->setGeometry(du.rect(13, kOptionsTop, 233, std::max(extra - 2, 0)));
    m_optionsPanel->setVisible(rows > 0);
    m_ok->setGeometry(du.rect(8, kButtonsTop + extra, 72, 14));
    m_cancel->setGeometry(du.rect(178, kButtonsTop + extra, 72, 14));
    setFixedSize(du.size(259, kDialogHeight + extra));
}

bool COptionsDlg::optionsFromFields(std::string& optionsText, QString& problem) const {
    // With no filter shown there is nothing to check; optionsText is left as the caller passed it.
    if (m_shownFilter == nullptr) {
        return true;
    }
    std::vector<core::OptionPair> pairs;
    for (const core::FilterOption& option : m_shownFilter->filterOptions()) {
        const QWidget* field = filterOptionField(fromUtf8(option.name));
        QString value;
        if (const auto* combo = qobject_cast<const QComboBox*>(field)) {
            // Row 0 is the filter's own choice and gives an empty value.
            value = combo->currentIndex() > 0 ? combo->currentText() : QString();
        } else if (const auto* edit = qobject_cast<const QLineEdit*>(field)) {
            value = edit->text().trimmed();
        }
        if (value.isEmpty()) {
            // Empty values are left out of the joined text rather than stored as empty.
            continue; // the filter's own choice
        }
        core::OptionPair pair{option.name, value.toStdString()};
        // An empty result means the pair is accepted; the first refused option ends the check with
        // its message.
        const std::string bad = core::checkFilterOption(
            m_shownFilter->filterOptions(), m_shownFilter->displayName().value_or(""), pair);
        if (!bad.empty()) {
            problem = QString::fromLatin1(text::kOptionRefused) + fromUtf8(bad);
            return false;
        }
        pairs.push_back(std::move(pair));
    }
    // Only the accepted, non-empty pairs end up in the text.
    optionsText = core::joinOptionsText(pairs);
    return true;
}

void COptionsDlg::applyEnableRule() {
    const bool enabled = m_selectPath->isChecked();
    m_path->setEnabled(enabled);
    m_browse->setEnabled(enabled);
}

void COptionsDlg::browse() {
    const QString folder = m_chooseFolder(this);
    if (!folder.isEmpty()) {
        m_path->setText(QDir::toNativeSeparators(folder));
    }
}

void COptionsDlg::accept() {
    // A filter option the filter does not take stops OK before anything is stored.
    std::string optionsText;
    QString problem;
    // On refusal nothing in the settings has changed and the dialog stays open.
    if (!optionsFromFields(optionsText, problem)) {
        m_showProblem(this, problem);
        return;
    }
    m_settings.select = m_selectPath->isChecked() ? 1 : 0;
    m_settings.destdir = QFile::encodeName(m_path->text()).toStdString();

    // A list left without a selection keeps the stored choice.
    if (const std::optional<int32_t> id = selectedId(m_formats)) {
        m_settings.coderdllid = *id;
    }
    const int connector = selectedRow(m_connectors);
    // Row 0 clears the choice; no selection (-1), or a row without an identifier, keeps the stored
    // one.
    if (connector == 0) {
        m_settings.connectordllid = 0;
        m_settings.lauchconnector = 0;
    } else if (const std::optional<int32_t> id = selectedId(m_connectors)) {
        m_settings.connectordllid = *id;
        m_settings.lauchconnector = 1;
    }
    const int filter = selectedRow(m_filters);
    if (filter == 0) {
        m_settings.filterdllid = 0;
        m_settings.lauchfilter = 0;
    } else if (const std::optional<int32_t> id = selectedId(m_filters)) {
        m_settings.filterdllid = *id;
        m_settings.lauchfilter = 1;
        // A filter that publishes options gets the fields' text; any other keeps the text.
        if (m_shownFilter != nullptr && !m_shownFilter->filterOptions().empty()) {
            m_settings.filteroptions = optionsText;
        }
    }
    // Closes the dialog as accepted only after every setting has been written.
    QDialog::accept();
}

} // namespace tonebridge::gui
