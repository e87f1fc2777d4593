// The 100 ms refresh of the recorder panels and level meters while recording: what a tick
// shows for given module readings, that a failing reading leaves its widgets alone, the
// bars' peak hold and clip mark on the window's clock, that a tick which reads what is
// already shown allocates nothing and repaints nothing, and that the timer sleeps while the
// window cannot be seen.
#include <QApplication>
#include <QLabel>
#include <QPaintEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <gtest/gtest.h>

#include "uAllocationCount.h"
#include "uLevelMeter.h"
#include "uQtWait.h"
#include "uStatusDisplay.h"
#include "uWindowHarness.h"

namespace {

// The readings the fakes give: one per recorder, and the input levels.
struct TReadings {
    TZORRecorderSlotStatus Slots[3];
    int32_t SlotResult[3] = {0, 0, 0};
    float Left = -96.0f, Right = -96.0f;
    float PeakLeft = 0.5f, PeakRight = 0.5f;
    int32_t LevelsResult = 0;
};
TReadings gReadings;
int64_t gNowMs = 0; // the window's clock in the tests that set it

int32_t FakeSlotStatus(int32_t Slot, TZORRecorderSlotStatus* Status)
{
    if (Slot < 0 || Slot > 2)
        return -1;
    if (gReadings.SlotResult[Slot] != 0)
        return gReadings.SlotResult[Slot];
    *Status = gReadings.Slots[Slot];
    return 0;
}

int32_t FakeLevels(float* PeakLeft, float* PeakRight, float* RmsLeft, float* RmsRight)
{
    if (gReadings.LevelsResult != 0)
        return gReadings.LevelsResult;
    *PeakLeft = gReadings.PeakLeft;
    *PeakRight = gReadings.PeakRight;
    *RmsLeft = gReadings.Left;
    *RmsRight = gReadings.Right;
    return 0;
}

TZORRecorderSlotStatus Slot(int32_t State, int32_t Elapsed, int32_t Target)
{
    TZORRecorderSlotStatus s{};
    s.StructSize = sizeof(s);
    s.State = State;
    s.ElapsedSeconds = Elapsed;
    s.TargetSeconds = Target;
    return s;
}

// Recording for real, with the display fed from the fakes from now on.
class RefreshWhileRecording : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(H.Start(error)) << error;
        H.Open();
        H.Ctl().TmrRefresh->stop(); // the test ticks by itself
        H.Ctl().BtnStart->click();
        ASSERT_TRUE(H.C().RecordingActive());
        gReadings = TReadings{};
        gReadings.Slots[0] = Slot(0, 65, 300);
        gReadings.Slots[1] = Slot(3, 10, 900);
        gReadings.Slots[2] = Slot(1, 0, 0);
        gReadings.Left = -12.34f;
        gReadings.Right = -70.0f;
        FRealSlot = H.Modules().RecGetSlotStatus;
        FRealLevels = H.Modules().AudioGetLevels;
        H.Modules().RecGetSlotStatus = FakeSlotStatus;
        H.Modules().AudioGetLevels = FakeLevels;
    }
    void TearDown() override
    {
        if (FRealSlot) {
            H.Modules().RecGetSlotStatus = FRealSlot;
            H.Modules().AudioGetLevels = FRealLevels;
        }
    }

    TWindowHarness H;
    TRecGetSlotStatusFn FRealSlot = nullptr;
    TAudioGetLevelsFn FRealLevels = nullptr;
};

QColor Colour(const QLabel* L) { return L->palette().color(QPalette::WindowText); }

// Counts the paint events of the widgets it watches.
class TPaintCount : public QObject {
public:
    int Paints = 0;
    bool eventFilter(QObject*, QEvent* Event) override
    {
        Paints += Event->type() == QEvent::Paint;
        return false;
    }
};

} // namespace

TEST_F(RefreshWhileRecording, ATickShowsTheReadings)
{
    H.W().TmrRefreshTimer();
    const TZORMainControls& c = H.Ctl();
    EXPECT_EQ(c.Rec[0].Status->text(), QStringLiteral("Gravando"));
    EXPECT_EQ(Colour(c.Rec[0].Status), QColor(74, 222, 128));
    EXPECT_EQ(c.Rec[0].Counter->text(), QStringLiteral("01:05 / 05:00"));
    EXPECT_EQ(c.Rec[1].Status->text(), QStringLiteral("Erro"));
    EXPECT_EQ(Colour(c.Rec[1].Status), QColor(248, 113, 113));
    EXPECT_EQ(c.Rec[1].Counter->text(), QStringLiteral("00:10 / 15:00"));
    EXPECT_EQ(c.Rec[2].Status->text(), QStringLiteral("Desativado"));
    EXPECT_EQ(c.Rec[0].Meta->text(), QString::fromUtf8("128 kbps  •  5 min"));
    EXPECT_EQ(c.BarLeftMain->value(), 79);
    EXPECT_EQ(c.BarRightMain->value(), 0);
    EXPECT_EQ(c.LblDbLeftMain->text(), QStringLiteral("-12.3 dBFS"));
    EXPECT_EQ(c.LblDbRightMain->text(), QStringLiteral("-70.0 dBFS"));

    // The next second: only what changed is written.
    gReadings.Slots[0].ElapsedSeconds = 66;
    gReadings.Left = -6.0f;
    H.W().TmrRefreshTimer();
    EXPECT_EQ(c.Rec[0].Counter->text(), QStringLiteral("01:06 / 05:00"));
    EXPECT_EQ(c.BarLeftMain->value(), 90);
    EXPECT_EQ(c.LblDbLeftMain->text(), QStringLiteral("-6.0 dBFS"));
}

TEST_F(RefreshWhileRecording, AFailingReadingLeavesItsWidgetsAsTheyWere)
{
    H.W().TmrRefreshTimer();
    const TZORMainControls& c = H.Ctl();
    gReadings.SlotResult[1] = -301;
    gReadings.LevelsResult = -201;
    gReadings.Slots[0].ElapsedSeconds = 70;
    gReadings.Slots[1] = Slot(0, 20, 900);
    gReadings.Left = -3.0f;
    H.W().TmrRefreshTimer();
    EXPECT_EQ(c.Rec[0].Counter->text(), QStringLiteral("01:10 / 05:00")) << "the others still refresh";
    EXPECT_EQ(c.Rec[1].Status->text(), QStringLiteral("Erro"));
    EXPECT_EQ(c.Rec[1].Counter->text(), QStringLiteral("00:10 / 15:00"));
    EXPECT_EQ(c.BarLeftMain->value(), 79);
    EXPECT_EQ(c.LblDbLeftMain->text(), QStringLiteral("-12.3 dBFS"));
}

TEST_F(RefreshWhileRecording, ASteadyTickAllocatesNothing)
{
    if (!AllocationsCounted())
        GTEST_SKIP() << "allocations are not counted under a sanitizer";
    H.W().TmrRefreshTimer(); // shows the readings
    H.W().TmrRefreshTimer();
    const int asked = H.Ctl().BarLeftMain->RepaintsAsked();
    StartCountingAllocations();
    for (int i = 0; i < 50; ++i)
        H.W().TmrRefreshTimer();
    EXPECT_EQ(StopCountingAllocations(), 0);

    // A reading that rounds to the same tenth and bar position changes nothing either.
    gReadings.Left = -12.31f;
    StartCountingAllocations();
    H.W().TmrRefreshTimer();
    EXPECT_EQ(StopCountingAllocations(), 0);
    EXPECT_EQ(H.Ctl().LblDbLeftMain->text(), QStringLiteral("-12.3 dBFS"));
    EXPECT_EQ(H.Ctl().BarLeftMain->RepaintsAsked(), asked) << "and no repaint";
}

TEST_F(RefreshWhileRecording, TheBarsHoldThePeakAndLightTheClipMark)
{
    H.C().SetClock([] { return gNowMs; });
    TZORLevelMeter* bar = H.Ctl().BarLeftMain;
    const int width = MeterBarRect(bar->size()).width();
    ASSERT_GT(width, 100);
    gNowMs = 10000;
    gReadings.Left = -30.0f;
    gReadings.PeakLeft = 1.0f; // a sample at full scale
    H.W().TmrRefreshTimer();
    EXPECT_TRUE(bar->Frame().Clip);
    EXPECT_EQ(bar->Frame().HoldPx, width);
    EXPECT_FALSE(H.Ctl().BarRightMain->Frame().Clip);

    // Quieter: the hold stays on the loud peak for 1.5 s, the clip mark for 3 s.
    gReadings.PeakLeft = 0.1f; // -20 dBFS
    gNowMs = 11000;
    H.W().TmrRefreshTimer();
    EXPECT_EQ(bar->Frame().PeakPx, MeterDbToPx(-20.0f, width));
    EXPECT_EQ(bar->Frame().HoldPx, width);
    EXPECT_TRUE(bar->Frame().Clip);
    gNowMs = 11500;
    H.W().TmrRefreshTimer();
    EXPECT_EQ(bar->Frame().HoldPx, MeterDbToPx(-20.0f, width)) << "the hold fell to the present peak";
    EXPECT_TRUE(bar->Frame().Clip);
    gNowMs = 13000;
    H.W().TmrRefreshTimer();
    EXPECT_FALSE(bar->Frame().Clip);

    // The same reading again repaints nothing.
    const int asked = bar->RepaintsAsked();
    for (int i = 0; i < 20; ++i) {
        gNowMs += 100;
        H.W().TmrRefreshTimer();
    }
    EXPECT_EQ(bar->RepaintsAsked(), asked);

    // Stopping empties the bars at once, hold and clip included.
    gReadings.PeakLeft = 1.0f;
    H.W().TmrRefreshTimer();
    ASSERT_TRUE(bar->Frame().Clip);
    H.Ctl().BtnStop->click();
    H.W().TmrRefreshTimer();
    EXPECT_EQ(bar->Frame(), TZORMeterFrame{});
    EXPECT_EQ(H.Ctl().LblDbLeftMain->text(), QStringLiteral("-96.0 dBFS"));
}

TEST(RefreshTimer, SleepsWhileTheWindowIsHiddenOrMinimised)
{
    TWindowHarness h;
    std::string error;
    ASSERT_TRUE(h.Start(error)) << error;
    h.Open();
    QTimer* timer = h.Ctl().TmrRefresh;
    ASSERT_TRUE(h.W().isVisible());
    EXPECT_TRUE(timer->isActive());
    h.Ctl().BtnStart->click();
    ASSERT_TRUE(h.C().RecordingActive());

    h.W().hide(); // as in the tray
    EXPECT_FALSE(timer->isActive());
    h.W().show();
    EXPECT_TRUE(timer->isActive());
    EXPECT_TRUE(WaitFor([&] { return h.Ctl().BarLeftMain->value() > 0; })) << "ticking again";

    // Offscreen there is no tray, so minimising keeps the window minimised.
    h.W().showMinimized();
    EXPECT_TRUE(WaitFor([&] { return !timer->isActive(); }));
    h.W().RestoreFromTray();
    EXPECT_TRUE(WaitFor([&] { return timer->isActive(); }));
    EXPECT_TRUE(h.C().RecordingActive()) << "the recording never noticed";

    // Closed, the timer stays off whatever the window does after.
    h.Ctl().BtnStop->click();
    EXPECT_TRUE(LoopEndsAfter([&] { h.W().close(); }));
    EXPECT_FALSE(timer->isActive());
    h.W().show();
    EXPECT_FALSE(timer->isActive());
}


TEST_F(RefreshWhileRecording, MovingMetersAndCountersRepaintNeitherTheTabsNorTheWindow)
{
    H.W().TmrRefreshTimer();
    // The first readings change the status texts, which lays the page out once: let that end.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    TPaintCount behind, bars;
    H.Ctl().PageControl->installEventFilter(&behind);
    H.W().installEventFilter(&behind);
    H.Ctl().BarLeftMain->installEventFilter(&bars);
    for (int i = 0; i < 10; ++i) {
        gReadings.Slots[0].ElapsedSeconds += 1;
        gReadings.Left = -30.0f + static_cast<float>(i);
        gReadings.PeakLeft = 0.1f + 0.05f * static_cast<float>(i);
        H.W().TmrRefreshTimer();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(H.Ctl().Rec[0].Counter->text(), QStringLiteral("01:15 / 05:00"));
    EXPECT_GT(bars.Paints, 0) << "the bar moved";
    // Opaque bars and figures, and a counter of fixed size on an opaque page: what changes is
    // painted, the tab widget's frame and the window behind it are not.
    EXPECT_EQ(behind.Paints, 0);
}
