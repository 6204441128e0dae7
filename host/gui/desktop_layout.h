// What the desktop program remembers of its own layout between starts, apart from the
// converter's settings: the column widths the user dragged and whether the melody view is
// open. Kept in "desktop-layout.ini" beside the settings store (the user's configuration
// folder, Larkspur/Chimewright), so the settings key keeps exactly its own values.
#pragma once

#include <QByteArray>

#include <map>

namespace tonebridge::gui {

struct DesktopLayout {
    /// Column index to width in pixels, only for columns the user resized.
    std::map<int, int> columnWidths;
    bool melodyShown = false;
    /// The list/melody splitter's sizes (QSplitter::saveState), or empty.
    QByteArray splitter;
};

DesktopLayout loadDesktopLayout();
void saveDesktopLayout(const DesktopLayout& layout);

} // namespace tonebridge::gui
