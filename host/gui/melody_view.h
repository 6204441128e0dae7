// The melody view: a pane below the file list showing the selected row's song as a piano roll
// (every source track in its own colour, the notes the filter keeps on top, the kept window
// marked, seconds along the bottom), where the user picks the melody track, the section and
// the length for that row, sees the transposition, and plays or stops the arrangement.
#pragma once

#include "tonebridge/core/melody.h"
#include "tonebridge/core/plugin_registry.h"
#include "tonebridge/core/settings.h"

#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QSpinBox;
class QTimer;

namespace tonebridge::gui {

class CListPane;

/// Where the roll puts things, in the canvas's pixels: what the tests compare.
struct MelodyLayout {
    struct Label {
        int track = 0; ///< index in the source Song
        QRect rect;
        QString text;
        QColor color;
        bool melody = false; ///< the track the arrangement's melody comes from
    };
    std::vector<Label> labels; ///< one per source track with notes, top to bottom
    QRect roll;                ///< the notes' area
    QRect window;              ///< the kept window; empty without an arrangement
    int sourceNotes = 0;       ///< notes drawn from the source
    int keptNotes = 0;         ///< notes drawn from the arrangement
    double seconds = 0;        ///< the time the roll's width spans
};

/// The piano roll itself.
class MelodyCanvas : public QWidget {
    Q_OBJECT
public:
    explicit MelodyCanvas(QWidget* parent = nullptr);

    /// Shows a source melody and, when there is one, its arrangement kept from windowStart
    /// seconds of the source; melodyTrack is the track it takes its melody from (or -1).
    void setMelody(const core::Melody& source, const core::Melody* arrangement, double windowStart,
                   int melodyTrack);
    void clear();
    /// The play cursor at seconds of the source, or none (negative).
    void setPlayCursor(double seconds);
    double playCursor() const { return m_cursor; }

    const MelodyLayout& layout() const { return m_layout; }
    /// The x of a time, and the time of an x, on the roll.
    int xOf(double seconds) const;
    double secondsAt(int x) const;

signals:
    void trackClicked(int track);
    /// The kept window's right edge was dragged to a length of seconds.
    void lengthDragged(double seconds);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void relayout();
    bool nearRightEdge(int x) const;
    /// Draws what changes only with the melody or the size: grid, window, notes, legend.
    void paintStill(QPainter& painter);

    core::Melody m_source;
    std::optional<core::Melody> m_arranged;
    double m_windowStart = 0;
    int m_melodyTrack = -1;
    double m_cursor = -1;
    int m_lowKey = 0;
    int m_highKey = 0;
    /// Note rectangles by colour, built once per layout so a repaint only draws.
    std::vector<std::pair<QColor, std::vector<QRectF>>> m_sourceRects;
    std::vector<QRectF> m_keptRects;
    MelodyLayout m_layout;
    std::optional<int> m_dragX;
    /// paintStill's picture, redrawn after a layout; the cursor and a drag go over it.
    QImage m_still;
    bool m_stillValid = false;
};

/// The pane: a bar of controls, the roll and the filter's report.
class CMelodyView : public QWidget {
    Q_OBJECT
public:
    CMelodyView(const core::PluginRegistry& registry, CListPane* pane,
                const core::Settings* settings, QWidget* parent = nullptr);

    /// Shows a row (none: nothing), reading its file and arranging it afresh.
    void showRow(std::optional<int> row);
    /// Shows the current row again (its options or the settings changed).
    void refresh();
    std::optional<int> row() const { return m_row; }

    MelodyCanvas* canvas() const { return m_canvas; }
    const core::MelodyPreview& preview() const { return m_preview; }
    QString report() const;
    QSpinBox* transposeBox() const { return m_transpose; }

    /// Sets one of the row's own filter options (empty value: removes it) and redraws.
    void setRowOption(const char* key, const std::string& value);

    /// Plays the row as it will be written, with a moving cursor; Stop ends it.
    void play();
    void stop();
    /// Space: plays when nothing plays, stops otherwise.
    void togglePlay();

private:
    /// The settings the row converts with: the Options dialog's, its own options first.
    core::Settings rowSettings() const;
    void moveCursor();

    const core::PluginRegistry& m_registry;
    CListPane* m_pane;
    const core::Settings* m_settings;
    std::optional<int> m_row;
    core::MelodyPreview m_preview;
    double m_windowStart = 0;
    MelodyCanvas* m_canvas;
    QLabel* m_title;
    QLabel* m_report;
    QPushButton* m_start;
    QPushButton* m_hook;
    QSpinBox* m_transpose;
    bool m_updating = false;
    QTimer* m_cursorTimer;
    QElapsedTimer m_playing;
};

} // namespace tonebridge::gui
