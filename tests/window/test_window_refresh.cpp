// The 100 ms refresh of the recorder panels and level meters while recording: what a tick
// shows for given module readings, that a failing reading leaves its widgets alone, and that
// a tick which reads what is already shown allocates nothing on the main thread.
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include "uAllocationCount.h"
#include "uStatusDisplay.h"
#include "uWindowHarness.h"

namespace {

// The readings the fakes give: one per recorder, and the input levels.
struct TReadings {
    TZORRecorderSlotStatus Slots[3];
    int32_t SlotResult[3] = {0, 0, 0};
    float Left = -96.0f, Right = -96.0f;
    int32_t LevelsResult = 0;
};
TReadings gReadings;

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
    *PeakLeft = *PeakRight = 0.5f;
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
}
