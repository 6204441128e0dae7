// The melody view against the staged plug-ins and the example melodies: what it draws, and
// what a click on a track does to the row's options and the arrangement.
#include "gui_test_support.h"

#include "list_pane.h"
#include "main_win.h"
#include "melody_view.h"

#include "tonebridge/core/preview.h"

#include <QDir>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include <memory>

namespace tonebridge::gui {
namespace {

constexpr int32_t kGd75WriterId = 0x2000002;
constexpr int32_t kRtttlWriterId = 0x2000010;
constexpr int32_t kFitFilterId = 0x4000001;

class MelodyViewTest : public ::testing::Test {
protected:
    void SetUp() override { test::freshSettingsStore(); }

    /// A window listing one example melody, its filter chosen for coder, the view open on it.
    std::unique_ptr<CMainWin> windowOn(const char* example, int32_t coder) {
        auto win = std::make_unique<CMainWin>(test::stagedPlugins());
        win->resize(CMainWin::kInitialWidth, CMainWin::kInitialHeight);
        win->show();
        win->settings().coderdllid = coder;
        win->settings().filterdllid = kFitFilterId;
        win->settings().lauchfilter = 1;
        win->addFiles({QStringLiteral(TB_EXAMPLES_DIR "/") + example});
        win->listPane()->setSelected(0, true);
        win->showMelodyView(true);
        return win;
    }
};

TEST_F(MelodyViewTest, DrawsTheTracksAndTheKeptWindow) {
    TB_REQUIRE_PLUGINS("midi_reader", "gd75_writer", "ringtone_fit");
    auto win = windowOn("long_tune.mid", kGd75WriterId);
    CMelodyView* view = win->melodyView();
    ASSERT_TRUE(view->isVisible());
    ASSERT_TRUE(view->preview().arranged) << view->report().toStdString();
    const MelodyLayout& layout = view->canvas()->layout();

    // One label per track with notes, named, the melody's track marked.
    ASSERT_EQ(layout.labels.size(), 1u);
    EXPECT_EQ(layout.labels[0].track, 1);
    EXPECT_EQ(layout.labels[0].text, "2 Walker");
    EXPECT_TRUE(layout.labels[0].melody);
    EXPECT_LT(layout.labels[0].rect.right(), layout.roll.left());

    // The kept part is the song's start, shorter than the song: the window begins at the
    // roll's left edge and ends inside it, where the arrangement ends on the time axis.
    EXPECT_EQ(layout.sourceNotes, static_cast<int>(view->preview().source.notes.size()));
    EXPECT_GT(layout.keptNotes, 0);
    EXPECT_LT(layout.keptNotes, layout.sourceNotes);
    EXPECT_EQ(layout.window.left(), layout.roll.left());
    EXPECT_LT(layout.window.right(), layout.roll.right());
    EXPECT_NEAR(layout.window.right(), view->canvas()->xOf(view->preview().arrangement.seconds), 1);
    EXPECT_EQ(layout.window.top(), layout.roll.top());
    EXPECT_EQ(layout.window.height(), layout.roll.height());

    // Closed, the list has the window to itself again.
    win->showMelodyView(false);
    EXPECT_FALSE(view->isVisible());
    EXPECT_TRUE(test::waitUntil(
        [&] { return win->listPane()->height() == win->centralWidget()->height(); }));
}

TEST_F(MelodyViewTest, ClickOnATrackMakesItTheRowsMelody) {
    TB_REQUIRE_PLUGINS("midi_reader", "rtttl_writer", "ringtone_fit");
    auto win = windowOn("three_voices.mid", kRtttlWriterId);
    CMelodyView* view = win->melodyView();
    const MelodyLayout& before = view->canvas()->layout();
    ASSERT_EQ(before.labels.size(), 3u) << view->report().toStdString();
    const MelodyLayout::Label bass = before.labels[2];
    EXPECT_EQ(bass.text, "4 Bass");
    const std::vector<core::MelodyNote> firstArrangement = view->preview().arrangement.notes;

    QTest::mouseClick(view->canvas(), Qt::LeftButton, {}, bass.rect.center());
    RowsTableModel* rows = win->listPane()->listCtrl()->rowsModel();
    ASSERT_TRUE(rows->ownOptions(0).has_value());
    EXPECT_EQ(*rows->ownOptions(0), "track=4");
    EXPECT_TRUE(
        rows->index(0, core::kColType).data(Qt::ToolTipRole).toString().contains("track=4"));
    // The arrangement now takes the bass: other notes, and the label marked.
    ASSERT_TRUE(view->preview().arranged) << view->report().toStdString();
    EXPECT_TRUE(view->canvas()->layout().labels[2].melody);
    EXPECT_FALSE(view->canvas()->layout().labels[0].melody);
    ASSERT_FALSE(view->preview().arrangement.notes.empty());
    EXPECT_NE(view->preview().arrangement.notes.front().key, firstArrangement.front().key);

    // Options set from the view add to the row's own; the Options dialog's stay untouched.
    view->transposeBox()->setValue(3);
    EXPECT_EQ(*rows->ownOptions(0), "track=4 transpose=3");
    EXPECT_TRUE(win->settings().filteroptions.empty());

    // The row converts with its own options.
    win->settings().select = 1;
    win->settings().destdir = QDir::toNativeSeparators(test::freshDir("own-out")).toStdString();
    QSignalSpy finished(win.get(), &CMainWin::conversionFinished);
    win->startConversion();
    ASSERT_TRUE(finished.wait(test::kWaitMs));
    EXPECT_NE(win->listPane()->cellText(0, core::kColStatus).find("track 4"), std::string::npos)
        << win->listPane()->cellText(0, core::kColStatus);
}

} // namespace
} // namespace tonebridge::gui
