/*
 * Draws a song as a piano roll and lets the user set a row's melody options from it. MelodyCanvas
 * copies a source melody and an optional arrangement, and relayout turns them into a MelodyLayout
 * plus note rectangles grouped by track colour. paintEvent keeps those in a cached image and draws
 * only the drag line and play cursor fresh. CMelodyView merges the dialog's settings with the
 * row's own options and runs previewMelody. It reads the track, shift and window start back out of
 * the report text and hands the result to the canvas. Every control writes a row option through
 * setRowOption, which then calls refresh.
 */
#include "melody_view.h"

#include "gui_texts.h"
#include "list_pane.h"
#include "midi_player.h"

#include "tonebridge/core/file_list.h"
#include "tonebridge/fit_option_names.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QShortcut>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tonebridge::gui {

namespace {

constexpr int kLegendWidth = 150;
constexpr int kSwatch = 10;
constexpr int kMargin = 4;
// Pixels on either side of the kept window's right edge that still count as grabbing it.
constexpr int kEdgeGrab = 5;
// The play cursor moves every 40 ms, about 25 times a second.
constexpr int kCursorTickMs = 40;
constexpr int kMinRollHeight = 120;
// The roll always spans at least this many keys above its lowest key, even for a one-note song.
constexpr int kMinKeySpan = 12;
/// The smallest legend line, when many tracks share the height.
constexpr int kMinLabelLine = 6;
constexpr double kMsPerSecond = 1000.0;
/// Steps of the time axis, in seconds; the first that leaves room for its labels is used.
constexpr double kAxisSteps[] = {0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600};
// Minimum pixels between two axis ticks, so one label fits before the next.
constexpr int kAxisLabelRoom = 48;
// Source notes are drawn partly transparent, so overlapping tracks and the kept outlines show
// through.
constexpr int kSourceAlpha = 170;
/// Kept notes: a dark outline over the source's colours, so both stay visible.
constexpr QColor kKeptColor(0, 0, 0);
constexpr QColor kKeptFill(0, 0, 0, 60);
constexpr QColor kWindowFill(255, 200, 0, 30);
constexpr QColor kWindowEdge(200, 120, 0);
constexpr QColor kCursorColor(220, 0, 0);

/// What the view reads back from the fit filter's report ("track 5 ...", "+3 semitones",
/// "(0:12-0:42)"): the melody's track, the shift and where the kept part begins.
const QRegularExpression kReportTrack(QStringLiteral("track (\\d+)"));
// match() returns only the first hit, so each pattern reads the first such phrase in the whole
// joined report.
const QRegularExpression kReportShift(QStringLiteral("([+-]\\d+) semitones"));
// Captures minutes and two-digit seconds before the dash: "(1:05-" gives 1 and 05, which refresh
// turns into 65 s.
const QRegularExpression kReportFrom(QStringLiteral("\\((\\d+):(\\d\\d)-"));

// Track 0 gets hue 0, track 1 gets 137, track 2 gets 274, and track 3 gets 411 mod 360 = 51.
QColor trackColor(int track) {
    // Hues spread by the golden angle, so neighbours differ.
    constexpr int kGoldenAngle = 137;
    constexpr int kSaturation = 200;
    constexpr int kValue = 210;
    return QColor::fromHsv((track * kGoldenAngle) % 360, kSaturation, kValue);
}

// The number is one-based, so source index 1 named Walker reads "2 Walker". An unnamed track falls
// back to the trimmed default text, and drum tracks get a suffix.
QString trackText(const core::MelodyTrack& track, int index) {
    QString text = QString::number(index + 1) + QLatin1Char(' ') +
                   (track.name.empty() ? QString::fromLatin1(text::kMelodyTrack).trimmed()
                                       : QString::fromLocal8Bit(track.name.c_str()));
    if (track.drums) {
        text += QLatin1String(text::kMelodyDrums);
    }
    return text;
}

// 0.5 gives "0.5" plus the seconds suffix and 45 gives "45" plus the suffix. From a minute up the
// label is m:ss, so 90 gives "1:30". lround(59.5) is 60, which differs from 59.5, so that value is
// labelled as a fraction.
QString axisLabel(double seconds) {
    const int whole = static_cast<int>(std::lround(seconds));
    if (seconds != whole) {
        return QString::number(seconds, 'f', 1) + QLatin1String(text::kMelodySeconds);
    }
    return whole < 60
               ? QString::number(whole) + QLatin1String(text::kMelodySeconds)
               : QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

MelodyCanvas::MelodyCanvas(QWidget* parent) : QWidget(parent) {
    setMinimumHeight(kMinRollHeight);
    // Needed so move events arrive with no button held, which lets mouseMoveEvent switch to the
    // resize cursor over the window edge.
    setMouseTracking(true);
    setToolTip(QString::fromLatin1(text::kMelodyTrackTip) + QLatin1Char('\n') +
               QString::fromLatin1(text::kMelodyEdgeTip));
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
}

// Both melodies are copied, so the canvas does not depend on the caller's preview staying alive.
// relayout runs before update so the next paint sees the new layout and an invalidated cache.
void MelodyCanvas::setMelody(const core::Melody& source, const core::Melody* arrangement,
                             double windowStart, int melodyTrack) {
    m_source = source;
    m_arranged = arrangement != nullptr ? std::optional<core::Melody>(*arrangement) : std::nullopt;
    m_windowStart = windowStart;
    m_melodyTrack = melodyTrack;
    relayout();
    update();
}

void MelodyCanvas::clear() {
    // With no notes, relayout falls back to the keys around 60, and no label is marked as the
    // melody.
    setMelody({}, nullptr, 0, -1);
}

// Only repaints: the cursor is drawn over the cached image, so no relayout is needed.
void MelodyCanvas::setPlayCursor(double seconds) {
    m_cursor = seconds;
    update();
}

// Maps time linearly onto the roll. With a left edge of 150 and a width of 400 over 60 s, 30 s
// lands at 350. A zero span returns the left edge instead of dividing by zero.
int MelodyCanvas::xOf(double seconds) const {
    const QRect& roll = m_layout.roll;
    if (m_layout.seconds <= 0) {
        return roll.left();
    }
    return roll.left() + static_cast<int>(std::lround(seconds / m_layout.seconds * roll.width()));
}

// The inverse of xOf, without clamping: an x left of the roll gives negative seconds.
double MelodyCanvas::secondsAt(int x) const {
    const QRect& roll = m_layout.roll;
    return roll.width() <= 0 ? 0 : (x - roll.left()) * m_layout.seconds / roll.width();
}

// Rebuilds everything that depends on the melodies, the font or the widget size: labels, roll
// area, key range, time span, note rectangles and the kept window.
void MelodyCanvas::relayout() {
    MelodyLayout layout;
    const QFontMetrics metrics(font());
    const int line = metrics.height() + 2;
    // A band under the roll keeps one text line plus margin free for the axis labels.
    const int axis = line + kMargin;
    // The roll starts right of the legend column and is at least 1 px each way, so later divisions
    // by its width or height stay defined.
    layout.roll = QRect(kLegendWidth, kMargin, std::max(1, width() - kLegendWidth - kMargin),
                        std::max(1, height() - axis - kMargin));

    // The legend: every track that has notes; many tracks share the height in smaller lines.
    const auto shown = std::count_if(m_source.tracks.begin(), m_source.tracks.end(),
                                     [](const core::MelodyTrack& t) { return t.notes > 0; });
    const int room = height() - 2 * kMargin;
    const int labelLine =
        shown > 0 ? std::max(kMinLabelLine, std::min(line, room / static_cast<int>(shown))) : line;
    int y = kMargin;
    for (std::size_t t = 0; t < m_source.tracks.size(); ++t) {
        const core::MelodyTrack& track = m_source.tracks[t];
        if (track.notes == 0) {
            continue;
        }
        // Labels keep the source track index even when empty tracks are skipped, so a click
        // reports the real track.
        const int index = static_cast<int>(t);
        layout.labels.push_back({index, QRect(kMargin, y, kLegendWidth - 2 * kMargin, labelLine),
                                 trackText(track, index), trackColor(index),
                                 index == m_melodyTrack});
        y += labelLine;
    }

    // Keys and time span both melodies.
    int low = 127;
    int high = 0;
    auto span = [&](const core::Melody& melody) {
        for (const core::MelodyNote& note : melody.notes) {
            low = std::min(low, static_cast<int>(note.key));
            high = std::max(high, static_cast<int>(note.key));
        }
    };
    span(m_source);
    layout.seconds = m_source.seconds;
    if (m_arranged) {
        span(*m_arranged);
        // The arrangement sits at windowStart in source time, so the span grows when the
        // arrangement ends past the source.
        layout.seconds = std::max(layout.seconds, m_windowStart + m_arranged->seconds);
    }
    if (low > high) {
        low = 60 - kMinKeySpan / 2;
        high = 60 + kMinKeySpan / 2;
    }
    // Widens a narrow range around its middle. For keys 60 to 64 the gap is 4 and (12 - 4) / 2 =
    // 4, which gives 56 to 68. Low stops at 0, so keys 2 to 3 become 0 to 12.
    if (high - low < kMinKeySpan) {
        low = std::max(0, low - (kMinKeySpan - (high - low)) / 2);
        high = low + kMinKeySpan;
    }
    m_lowKey = low;
    m_highKey = high;
    m_layout = layout;
    // Forces paintEvent to redraw the cached image, because the rectangles below change.
    m_stillValid = false;

    const QRect& roll = m_layout.roll;
    // One row per key, both ends included. A 130 px roll over keys 54 to 66 has 13 rows of 10 px.
    const double keyHeight = static_cast<double>(roll.height()) / (high - low + 1);
    // A zero span makes every note start at the left edge with the 1 px minimum width.
    const double perSecond = layout.seconds > 0 ? roll.width() / layout.seconds : 0;
    // offset shifts arrangement notes to their place in source time. Higher keys sit nearer the
    // top, and each rectangle is at least 1 px in both directions.
    auto rectOf = [&](const core::MelodyNote& note, double offset) {
        return QRectF(roll.left() + (offset + note.start) * perSecond,
                      roll.top() + (high - note.key) * keyHeight,
                      std::max(1.0, note.length * perSecond), std::max(1.0, keyHeight));
    };
    m_sourceRects.clear();
    // Maps a track index to its entry in m_sourceRects. Entries follow each track's first note, so
    // painting sets one brush per track. Every note's track must be below the source's track
    // count.
    std::vector<int> slot(m_source.tracks.size(), -1);
    for (const core::MelodyNote& note : m_source.notes) {
        int& index = slot[note.track];
        if (index < 0) {
            index = static_cast<int>(m_sourceRects.size());
            QColor color = trackColor(note.track);
            color.setAlpha(kSourceAlpha);
            m_sourceRects.push_back({color, {}});
        }
        m_sourceRects[static_cast<std::size_t>(index)].second.push_back(rectOf(note, 0));
    }
    m_layout.sourceNotes = static_cast<int>(m_source.notes.size());
    m_keptRects.clear();
    // The layout was rebuilt from scratch, so without an arrangement keptNotes stays 0 and window
    // stays empty, which hides the window fill and the edge drag.
    if (m_arranged) {
        for (const core::MelodyNote& note : m_arranged->notes) {
            m_keptRects.push_back(rectOf(note, m_windowStart));
        }
        m_layout.keptNotes = static_cast<int>(m_keptRects.size());
        const int left = xOf(m_windowStart);
        const int right = xOf(m_windowStart + m_arranged->seconds);
        // The window spans the roll's full height and is at least 1 px wide, even for a
        // zero-length arrangement.
        m_layout.window = QRect(left, roll.top(), std::max(1, right - left), roll.height());
    }
}

void MelodyCanvas::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The roll depends on the widget size, so a resize rebuilds the layout and invalidates the
    // cache.
    relayout();
}

void MelodyCanvas::paintEvent(QPaintEvent* /*event*/) {
    const qreal ratio = devicePixelRatioF();
    // The cache is sized in device pixels, so it is also redrawn when the screen's pixel ratio
    // changes, not only after a layout.
    if (!m_stillValid || m_still.size() != size() * ratio) {
        m_still = QImage(size() * ratio, QImage::Format_ARGB32_Premultiplied);
        m_still.setDevicePixelRatio(ratio);
        m_still.fill(palette().color(QPalette::Base));
        QPainter still(&m_still);
        paintStill(still);
        m_stillValid = true;
    }
    QPainter painter(this);
    painter.drawImage(0, 0, m_still);
    const QRect& roll = m_layout.roll;
    // While dragging, a dashed line shows the proposed edge; the window itself changes only after
    // the row is refreshed.
    if (m_dragX) {
        painter.setPen(QPen(kWindowEdge, 2, Qt::DashLine));
        painter.drawLine(*m_dragX, roll.top(), *m_dragX, roll.bottom());
    }
    if (m_cursor >= 0) {
        painter.setPen(QPen(kCursorColor, 2));
        const int x = xOf(m_cursor);
        painter.drawLine(x, roll.top(), x, roll.bottom());
    }
}

void MelodyCanvas::paintStill(QPainter& painter) {
    const QRect& roll = m_layout.roll;
    painter.fillRect(roll, palette().color(QPalette::AlternateBase));

    // The time axis.
    const QFontMetrics metrics(font());
    if (m_layout.seconds > 0) {
        // Falls back to the largest step if none leaves room. For 120 s over 400 px a 10 s step is
        // 33 px and a 15 s step is 50 px, so ticks fall every 15 s.
        double step = kAxisSteps[std::size(kAxisSteps) - 1];
        for (double candidate : kAxisSteps) {
            if (candidate / m_layout.seconds * roll.width() >= kAxisLabelRoom) {
                step = candidate;
                break;
            }
        }
        painter.setPen(palette().color(QPalette::Mid));
        for (double t = 0; t <= m_layout.seconds; t += step) {
            const int x = xOf(t);
            painter.drawLine(x, roll.top(), x, roll.bottom() + kMargin);
            const QString label = axisLabel(t);
            // Skips a label that would run past the widget's right edge, while still drawing its
            // tick.
            if (x + 2 + metrics.horizontalAdvance(label) <= width()) {
                painter.drawText(x + 2, roll.bottom() + kMargin + metrics.ascent(), label);
            }
        }
    }

    // The fill goes under the notes and the outline over them, so the notes stay visible and the
    // edge is never hidden.
    if (!m_layout.window.isEmpty()) {
        painter.fillRect(m_layout.window, kWindowFill);
    }
    painter.setPen(Qt::NoPen);
    for (const auto& [color, rects] : m_sourceRects) {
        painter.setBrush(color);
        painter.drawRects(rects.data(), static_cast<int>(rects.size()));
    }
    painter.setPen(QPen(kKeptColor, 1));
    painter.setBrush(kKeptFill);
    painter.drawRects(m_keptRects.data(), static_cast<int>(m_keptRects.size()));
    if (!m_layout.window.isEmpty()) {
        painter.setPen(QPen(kWindowEdge, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(m_layout.window);
    }

    // The legend: the melody's track in bold.
    for (const MelodyLayout::Label& label : m_layout.labels) {
        painter.fillRect(
            QRect(label.rect.left(), label.rect.center().y() - kSwatch / 2, kSwatch, kSwatch),
            label.color);
        QFont face = font();
        face.setBold(label.melody);
        // When labels were squeezed below the font height, the text shrinks to fit the line minus
        // one pixel.
        if (label.rect.height() < metrics.height()) {
            face.setPixelSize(std::max(1, label.rect.height() - 1));
        }
        painter.setFont(face);
        painter.setPen(palette().color(QPalette::Text));
        painter.drawText(label.rect.adjusted(kSwatch + kMargin, 0, 0, 0),
                         Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                         QFontMetrics(face).elidedText(label.text, Qt::ElideRight,
                                                       label.rect.width() - kSwatch - kMargin));
    }
}

bool MelodyCanvas::nearRightEdge(int x) const {
    // QRect::right() is left + width - 1, so the grab zone is centred on the window's last pixel
    // column.
    return !m_layout.window.isEmpty() && std::abs(x - m_layout.window.right()) <= kEdgeGrab;
}

void MelodyCanvas::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    // Legend hits come first and react to any button; only a left press near the window edge
    // starts a drag.
    for (const MelodyLayout::Label& label : m_layout.labels) {
        if (label.rect.contains(at)) {
            emit trackClicked(label.track);
            return;
        }
    }
    if (event->button() == Qt::LeftButton && nearRightEdge(at.x())) {
        m_dragX = at.x();
        update();
    }
}

void MelodyCanvas::mouseMoveEvent(QMouseEvent* event) {
    const int x = event->position().toPoint().x();
    if (m_dragX) {
        // Keeps the edge at least one pixel right of the window's left side and inside the roll,
        // so the dragged length stays positive.
        m_dragX = std::clamp(x, m_layout.window.left() + 1, m_layout.roll.right());
        update();
        return;
    }
    setCursor(nearRightEdge(x) ? Qt::SizeHorCursor : Qt::ArrowCursor);
}

void MelodyCanvas::mouseReleaseEvent(QMouseEvent* /*event*/) {
    if (!m_dragX) {
        return;
    }
    // The length is measured from the window start in source seconds; the view rounds it when it
    // stores the option.
    const double length = secondsAt(*m_dragX) - m_windowStart;
    m_dragX.reset();
    update();
    emit lengthDragged(length);
}

CMelodyView::CMelodyView(const core::PluginRegistry& registry, CListPane* pane,
                         const core::Settings* settings, QWidget* parent)
    : QWidget(parent), m_registry(registry), m_pane(pane), m_settings(settings),
      m_canvas(new MelodyCanvas(this)), m_title(new QLabel(this)), m_report(new QLabel(this)),
      m_start(new QPushButton(QString::fromLatin1(text::kMelodyStart), this)),
      m_hook(new QPushButton(QString::fromLatin1(text::kMelodyHook), this)),
      m_transpose(new QSpinBox(this)), m_cursorTimer(new QTimer(this)) {
    setObjectName(QStringLiteral("melodyView"));
    auto* bar = new QHBoxLayout;
    bar->addWidget(m_title, 1);
    bar->addWidget(m_start);
    bar->addWidget(m_hook);
    bar->addWidget(new QLabel(QString::fromLatin1(text::kMelodyTranspose), this));
    bar->addWidget(m_transpose);
    auto* reset = new QPushButton(QString::fromLatin1(text::kMelodyReset), this);
    reset->setToolTip(QString::fromLatin1(text::kMelodyResetTip));
    bar->addWidget(reset);
    auto* play = new QPushButton(QString::fromLatin1(text::kMelodyPlay), this);
    auto* stopButton = new QPushButton(QString::fromLatin1(text::kMelodyStop), this);
    bar->addWidget(play);
    bar->addWidget(stopButton);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    column->addLayout(bar);
    column->addWidget(m_canvas, 1);
    column->addWidget(m_report);
    m_report->setWordWrap(true);
    m_report->setTextFormat(Qt::PlainText);
    m_title->setTextFormat(Qt::PlainText);
    m_transpose->setRange(-fit_names::kMaxShift, fit_names::kMaxShift);
    m_transpose->setSuffix(QString::fromLatin1(text::kMelodySemitones));
    setFocusPolicy(Qt::StrongFocus);
    // The canvas takes focus only on click, while the view takes it strongly, so Space keeps
    // working through the WidgetWithChildrenShortcut.
    m_canvas->setFocusPolicy(Qt::ClickFocus);
    m_start->setCheckable(true);
    m_hook->setCheckable(true);
    m_cursorTimer->setInterval(kCursorTickMs);
    // Space plays or stops wherever the focus is inside the view.
    auto* space = new QShortcut(QKeySequence(Qt::Key_Space), this, nullptr, nullptr,
                                Qt::WidgetWithChildrenShortcut);
    connect(space, &QShortcut::activated, this, &CMelodyView::togglePlay);

    connect(m_canvas, &MelodyCanvas::trackClicked, this, [this](int track) {
        // Track options are one-based: clicking label index 3 stores "track=4".
        setRowOption(fit_names::kOptionTrack, std::to_string(track + 1));
    });
    connect(m_canvas, &MelodyCanvas::lengthDragged, this, [this](double seconds) {
        // Rounded to whole seconds and at least 1, so a drag to 0.4 s stores 1.
        setRowOption(fit_names::kOptionLength,
                     std::to_string(std::max<long>(1, std::lround(seconds))));
    });
    connect(m_start, &QPushButton::clicked, this,
            [this] { setRowOption(fit_names::kOptionSection, fit_names::kSectionStart); });
    connect(m_hook, &QPushButton::clicked, this,
            [this] { setRowOption(fit_names::kOptionSection, fit_names::kSectionHook); });
    connect(m_transpose, &QSpinBox::valueChanged, this, [this](int shift) {
        // m_updating is set while refresh loads the value, so showing a shift does not store it as
        // a row option.
        if (!m_updating) {
            setRowOption(fit_names::kOptionTranspose, std::to_string(shift));
        }
    });
    connect(reset, &QPushButton::clicked, this, [this] {
        if (m_row) {
            // Dropping the row's own options makes the dialog's filter options apply to it again.
            m_pane->listCtrl()->rowsModel()->setOwnOptions(*m_row, std::nullopt);
            refresh();
        }
    });
    connect(play, &QPushButton::clicked, this, &CMelodyView::play);
    connect(stopButton, &QPushButton::clicked, this, &CMelodyView::stop);
    connect(m_cursorTimer, &QTimer::timeout, this, &CMelodyView::moveCursor);
    // Starts with no row: controls disabled, the roll cleared and the no-row text shown.
    showRow(std::nullopt);
}

// The row's own option string replaces filteroptions whole rather than merging with it; the
// dialog's settings object is only copied, never written.
core::Settings CMelodyView::rowSettings() const {
    core::Settings settings = m_settings != nullptr ? *m_settings : core::Settings();
    if (m_row) {
        if (const auto& own = m_pane->listCtrl()->rowsModel()->ownOptions(*m_row)) {
            settings.filteroptions = *own;
        }
    }
    return settings;
}

QString CMelodyView::report() const {
    return m_report->text();
}

void CMelodyView::showRow(std::optional<int> row) {
    // An out-of-range row is treated as none.
    if (row && (*row < 0 || *row >= m_pane->rowCount())) {
        row.reset();
    }
    // Playback stops only when the shown row changes, so a refresh after an option edit keeps it
    // going.
    if (row != m_row) {
        stop();
    }
    m_row = row;
    refresh();
}

void CMelodyView::refresh() {
    // Cleared first, so the no-row return leaves an empty preview and a window starting at 0.
    m_preview = {};
    m_windowStart = 0;
    const bool enabled = m_row.has_value();
    for (QWidget* control : {static_cast<QWidget*>(m_start), static_cast<QWidget*>(m_hook),
                             static_cast<QWidget*>(m_transpose)}) {
        // Section and transpose controls need a row whose settings launch the filter, since only
        // the filter reads those options.
        control->setEnabled(enabled && rowSettings().lauchfilter == 1);
    }
    if (!m_row) {
        m_title->clear();
        m_report->setText(QString::fromLatin1(text::kMelodyNoRow));
        m_canvas->clear();
        return;
    }
    const core::Settings settings = rowSettings();
    m_title->setText(QString::fromLocal8Bit(m_pane->cellText(*m_row, core::kColFile).c_str()));
    // Reads and arranges the file again on each refresh, so every option change costs a full
    // preview.
    m_preview = core::previewMelody(m_registry, core::rowFullPath(*m_pane, *m_row), settings);

    QStringList lines;
    for (const core::StepMessage& message : m_preview.messages) {
        lines << QString::fromLocal8Bit(message.text.c_str());
    }
    if (settings.lauchfilter != 1 && m_preview.decoded) {
        lines << QString::fromLatin1(text::kMelodyNoFilter);
    }
    const QString said = lines.join(QLatin1Char('\n'));
    m_report->setText(said);

    // The melody's track, its shift and the window's start, as the row asks or the filter says.
    int melodyTrack = -1;
    int shift = 0;
    if (m_preview.arranged) {
        const std::string ownTrack =
            core::optionValue(settings.filteroptions, fit_names::kOptionTrack);
        // The row's own track option wins over the report's. Both are one-based, hence the minus
        // one.
        if (const auto found = kReportTrack.match(said); !ownTrack.empty() || found.hasMatch()) {
            melodyTrack = (ownTrack.empty() ? found.captured(1).toInt() : std::stoi(ownTrack)) - 1;
        }
        if (const auto found = kReportShift.match(said); found.hasMatch()) {
            shift = found.captured(1).toInt();
        }
        if (const auto found = kReportFrom.match(said); found.hasMatch()) {
            // Whole seconds only: "(0:12-" places the window at 12 s.
            m_windowStart = found.captured(1).toInt() * 60 + found.captured(2).toInt();
        }
    }
    m_updating = true;
    m_transpose->setValue(shift);
    // Start is checked whenever there is an arrangement and the section option is not the hook
    // value, including when no section is set.
    const bool hook = core::optionValue(settings.filteroptions, fit_names::kOptionSection) ==
                      fit_names::kSectionHook;
    m_start->setChecked(m_preview.arranged && !hook);
    m_hook->setChecked(m_preview.arranged && hook);
    m_updating = false;
    m_canvas->setMelody(m_preview.source, m_preview.arranged ? &m_preview.arrangement : nullptr,
                        m_windowStart, melodyTrack);
}

void CMelodyView::setRowOption(const char* key, const std::string& value) {
    if (!m_row) {
        return;
    }
    RowsTableModel* model = m_pane->listCtrl()->rowsModel();
    // Starts from the current effective options, so the first own option copies the dialog's
    // options into the row. A later edit adds to the row's own, as in "track=4 transpose=3".
    const std::string options = core::withOption(rowSettings().filteroptions, key, value);
    model->setOwnOptions(*m_row, options);
    refresh();
}

void CMelodyView::play() {
    if (!m_row) {
        return;
    }
    // The elapsed timer starts right after playback is requested. moveCursor runs at once so the
    // cursor appears before the first tick.
    m_pane->playRow(*m_row, true);
    m_playing.start();
    m_cursorTimer->start();
    moveCursor();
}

void CMelodyView::stop() {
    m_cursorTimer->stop();
    m_canvas->setPlayCursor(-1);
    // The cursor is hidden and the player stopped even when nothing is playing, so this is also
    // used on row changes.
    m_pane->player()->stop();
}

void CMelodyView::moveCursor() {
    // The cursor follows wall-clock time since play, not the player's position.
    const double played = static_cast<double>(m_playing.elapsed()) / kMsPerSecond;
    const double length =
        m_preview.arranged ? m_preview.arrangement.seconds : m_preview.source.seconds;
    if (played > length) {
        m_cursorTimer->stop();
        m_canvas->setPlayCursor(-1);
        return;
    }
    // The canvas measures time in source seconds, so an arrangement's cursor is offset by the
    // window start: 3.5 s played from a 12 s window shows at 15.5 s.
    m_canvas->setPlayCursor((m_preview.arranged ? m_windowStart : 0) + played);
}

void CMelodyView::togglePlay() {
    // Playback counts as running while the cursor timer is active; once the cursor passes the end,
    // Space starts playback again.
    if (m_cursorTimer->isActive()) {
        stop();
    } else {
        play();
    }
}

} // namespace tonebridge::gui
