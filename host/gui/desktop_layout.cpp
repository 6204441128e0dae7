/*
 * Saves and restores the desktop window's layout in an INI file under the user's generic
 * configuration folder, in a subfolder taken from the settings key path. Loading keeps only
 * entries whose key and width both parse as integers and whose width is positive, so malformed
 * entries are skipped. Saving first removes the whole columns group, so columns no longer in the
 * map do not linger from an earlier save.
 */
#include "desktop_layout.h"

#include "tonebridge/core/settings.h"

#include <QSettings>
#include <QStandardPaths>
#include <QString>

namespace tonebridge::gui {

namespace {

constexpr const char* kLayoutFile = "desktop-layout.ini";
constexpr const char* kColumnKey = "columns/%1";
constexpr const char* kColumnGroup = "columns";
constexpr const char* kMelodyKey = "view/melody";
constexpr const char* kSplitterKey = "view/splitter";

/// Beside the settings store: the key path's folders below "Software", without its last
/// piece (the version). Read afresh each time: the configuration folder may change between
/// windows (tests).
QString layoutPath() {
    // For example, "Software\X\Y\V" loses everything up to the first backslash, is cut after the
    // last one, and becomes "X/Y/". With no backslash at all, the folder is empty and the file
    // lands directly in the configuration folder.
    QString folder = QString::fromStdString(core::settingsKeyPath());
    folder = folder.mid(folder.indexOf('\\') + 1);
    folder.truncate(folder.lastIndexOf('\\') + 1);
    folder.replace('\\', '/');
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + '/' + folder +
           QLatin1String(kLayoutFile);
}

} // namespace

DesktopLayout loadDesktopLayout() {
    QSettings store(layoutPath(), QSettings::IniFormat);
    DesktopLayout layout;
    store.beginGroup(QLatin1String(kColumnGroup));
    for (const QString& key : store.childKeys()) {
        bool columnOk = false;
        bool widthOk = false;
        // The key is the column number; a key that is not a number, or a width that is not a
        // number or is not positive, is skipped.
        const int column = key.toInt(&columnOk);
        const int width = store.value(key).toInt(&widthOk);
        if (columnOk && widthOk && width > 0) {
            layout.columnWidths[column] = width;
        }
    }
    store.endGroup();
    layout.melodyShown = store.value(QLatin1String(kMelodyKey), false).toBool();
    layout.splitter = store.value(QLatin1String(kSplitterKey)).toByteArray();
    return layout;
}

void saveDesktopLayout(const DesktopLayout& layout) {
    QSettings store(layoutPath(), QSettings::IniFormat);
    store.remove(QLatin1String(kColumnGroup));
    for (const auto& [column, width] : layout.columnWidths) {
        store.setValue(QString::fromLatin1(kColumnKey).arg(column), width);
    }
    store.setValue(QLatin1String(kMelodyKey), layout.melodyShown);
    store.setValue(QLatin1String(kSplitterKey), layout.splitter);
}

} // namespace tonebridge::gui
