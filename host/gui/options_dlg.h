// COptionsDlg: the destination, the output format, the connector and the filter of a
// conversion.
// Works on the main window's settings; they change only when OK is pressed.
#pragma once

#include "tonebridge/core/plugin_registry.h"
#include "tonebridge/core/settings.h"

#include <QDialog>

#include <functional>

class QComboBox;
class QFormLayout;
class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace tonebridge::gui {

/// Asks the user for a folder; returns it, or empty when cancelled.
using FolderChooser = std::function<QString(QWidget* parent)>;
/// Tells the user why OK was refused.
using ProblemShower = std::function<void(QWidget* parent, const QString& problem)>;

class COptionsDlg : public QDialog {
    Q_OBJECT
public:
    COptionsDlg(core::Settings& settings, const core::PluginRegistry& registry,
                QWidget* parent = nullptr);

    /// Replaces the folder browser (tests choose the folder themselves).
    void setFolderChooser(FolderChooser chooser) { m_chooseFolder = std::move(chooser); }
    /// Replaces the message box that refuses a bad filter option (tests read the text).
    void setProblemShower(ProblemShower shower) { m_showProblem = std::move(shower); }

    QRadioButton* sameAsSourceButton() const { return m_sameAsSource; }
    QRadioButton* selectPathButton() const { return m_selectPath; }
    QLabel* pathText() const { return m_path; }
    QPushButton* browseButton() const { return m_browse; }
    QListWidget* formatsList() const { return m_formats; }
    QListWidget* connectorsList() const { return m_connectors; }
    QListWidget* filtersList() const { return m_filters; }
    /// The chosen filter's options, one field each under the Filters list: a line edit for a
    /// number, a combo box for a choice; named by the option. Empty with no filter chosen.
    QWidget* filterOptionsPanel() const { return m_optionsPanel; }
    QWidget* filterOptionField(const QString& name) const;

    /// Browse: puts the chosen folder into the path text; nothing is stored yet.
    void browse();

public slots:
    /// OK: stores the choices into the settings, then closes.
    void accept() override;

private:
    void buildControls();
    void initialise();
    void applyEnableRule();
    /// Rebuilds the option fields for the selected filter, filled from the options text.
    void showFilterOptions(const std::string& optionsText);
    /// The options text of the fields, or a problem with one of them.
    bool optionsFromFields(std::string& text, QString& problem) const;

    core::Settings& m_settings;
    const core::PluginRegistry& m_registry;
    FolderChooser m_chooseFolder;
    ProblemShower m_showProblem;
    QRadioButton* m_sameAsSource = nullptr;
    QRadioButton* m_selectPath = nullptr;
    QLabel* m_path = nullptr;
    QPushButton* m_browse = nullptr;
    QListWidget* m_formats = nullptr;
    QListWidget* m_connectors = nullptr;
    QListWidget* m_filters = nullptr;
    QWidget* m_optionsPanel = nullptr;
    QFormLayout* m_optionsLayout = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    /// The filter whose options the fields show (null: none).
    const core::Plugin* m_shownFilter = nullptr;
};

} // namespace tonebridge::gui
