// The recorder panels and level meters, refreshed ten times a second. A tick compares what
// the modules report with what is shown and touches a widget only when its text, colour or
// position changes, so a steady display costs no allocation.
#include <QLabel>
#include <QTimer>
#include <cmath>

#include "uLevelMeter.h"
#include "uMainForm.h"
#include "uMainFormConfig.h"
#include "uStatusDisplay.h"

namespace {

constexpr long kNoTenths = -1000000; // stands for a reading that is not a number

void SetText(QLabel* Label, const std::string& Text)
{
    const QString text = QString::fromStdString(Text);
    if (Label->text() != text)
        Label->setText(text);
}

long TenthsOf(float Dbfs)
{
    return std::isnan(Dbfs) ? kNoTenths : std::lround(static_cast<double>(Dbfs) * 10.0);
}

} // namespace

void TfrmZORVigilMain::TmrRefreshTimer()
{
    RefreshLevelMeters();
    RefreshStatusDisplay();
}

void TfrmZORVigilMain::RefreshStatusDisplay()
{
    if (!FController || !FController->LoadedOk())
        return;
    TZORModules& m = FController->Modules();
    if (!m.RecGetSlotStatus)
        return;
    const TZORAppConfig& config = FController->Config();
    const bool waiting = FController->WaitingDeviceRestore();
    for (size_t i = 0; i < FCtl.Rec.size(); ++i) {
        TZORRecorderSlotStatus status{};
        status.StructSize = sizeof(status);
        if (m.RecGetSlotStatus(static_cast<int32_t>(i), &status) != 0)
            continue; // this panel keeps what it showed
        const TRecorderSlotCfg& slot = config.Slots[i];
        const TPanelKey key{status.State, status.ElapsedSeconds, status.TargetSeconds, slot.BitrateKbps,
                            slot.SplitMinutes, waiting, slot.Enabled};
        if (FPanelShown[i] == key)
            continue;
        FPanelShown[i] = key;
        const TZORRecWidgets& panel = FCtl.Rec[i];
        const TZORSlotStatusView view = SlotStatusFor(static_cast<int>(i), slot.Enabled, waiting, status.State);
        SetText(panel.Status, view.Text);
        SetLabelColor(panel.Status, view.Color);
        SetText(panel.Counter, SlotCounterText(status.ElapsedSeconds, status.TargetSeconds));
        SetText(panel.Meta, SlotMetaText(slot.BitrateKbps, slot.SplitMinutes));
    }
}

void TfrmZORVigilMain::RefreshLevelMeters()
{
    if (!FController)
        return;
    TZORModules& m = FController->Modules();
    if (!m.AudioGetLevels)
        return;
    float peakLeft = 0, peakRight = 0, left = 0, right = 0;
    if (m.AudioGetLevels(&peakLeft, &peakRight, &left, &right) != 0)
        return;
    const bool test = FController->AudioTestActive();
    const bool recording = FController->RecordingActive();
    // The bars always get the reading: hold and clip marks age even while it stays the same.
    const int64_t now = FController->NowMs();
    if (test) {
        FCtl.BarLeftTest->ShowReading(left, peakLeft, now);
        FCtl.BarRightTest->ShowReading(right, peakRight, now);
    }
    if (recording && !test) {
        FCtl.BarLeftMain->ShowReading(left, peakLeft, now);
        FCtl.BarRightMain->ShowReading(right, peakRight, now);
    } else {
        FCtl.BarLeftMain->ShowNothing();
        FCtl.BarRightMain->ShowNothing();
    }
    const TLevelKey key{test, recording, TenthsOf(left), TenthsOf(right)};
    if (FLevelShown == key)
        return;
    FLevelShown = key;
    const TZORLevelView view = LevelViewFor(test, recording, left, right);
    if (view.TestBarsSet) {
        SetText(FCtl.LblDbLeftTest, view.TestLeftText);
        SetText(FCtl.LblDbRightTest, view.TestRightText);
    }
    SetText(FCtl.LblDbLeftMain, view.MainLeftText);
    SetText(FCtl.LblDbRightMain, view.MainRightText);
}
