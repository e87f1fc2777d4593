// The recorder panels and level meters, refreshed ten times a second, with the lines under
// them (a recorder's note, last file and disk; the alert and the device). A tick compares what
// the modules and the session report with what is shown and touches a widget only when its
// text, colour or position changes, so a steady display costs no allocation.
#include <QLabel>
#include <QTimer>
#include <cmath>
#include <ctime>

#include "uLevelMeter.h"
#include "uLoudnessPanel.h"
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
    RefreshMeterNotes();
    RefreshStatusDisplay();
    if (FController)
        FCtl.GrpLoudness->Refresh(FController->Modules());
}

void TfrmZORVigilMain::RefreshStatusDisplay()
{
    if (!FController || !FController->LoadedOk())
        return;
    TZORModules& m = FController->Modules();
    if (!m.RecGetSlotStatus)
        return;
    if (FController->StartProblem() != FProblemShown) {
        FProblemShown = FController->StartProblem();
        ++FProblemGeneration;
    }
    const TZORAppConfig& config = FController->Config();
    const bool waiting = FController->WaitingDeviceRestore();
    for (size_t i = 0; i < FCtl.Rec.size(); ++i) {
        TZORRecorderSlotStatus status{};
        status.StructSize = sizeof(status);
        if (m.RecGetSlotStatus(static_cast<int32_t>(i), &status) != 0)
            continue; // this panel keeps what it showed
        RefreshPanelNotes(i, status.State);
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

void TfrmZORVigilMain::RefreshPanelNotes(size_t Slot, int32_t State)
{
    const bool enabled = FController->Config().Slots[Slot].Enabled;
    const TZORDiskMonitor& disks = FSession->Disks();
    const TNoteKey key{State,
                       FController->WaitingDeviceRestore(),
                       FController->IsBusy(),
                       FController->WaitingForDevice(),
                       enabled,
                       FFacts.Generation(),
                       disks.Generation(),
                       FProblemGeneration};
    if (FNoteShown[Slot] == key)
        return;
    FNoteShown[Slot] = key;
    const TZORRecWidgets& panel = FCtl.Rec[Slot];
    const int slot = static_cast<int>(Slot);
    const TZORSlotFacts& facts = FFacts.Slot(slot);
    const TZORSlotNote note = SlotNoteFor(slot, enabled, State, key.Waiting, key.Busy, facts,
                                          FController->StartProblem(), key.WaitingFirst);
    SetText(panel.Note, note.Text);
    SetLabelColor(panel.Note, note.Error ? ZOR_COLOR_RED : ZOR_COLOR_AMBER);
    panel.Note->setToolTip(panel.Note->text()); // a long reason is cut at four lines
    SetText(panel.LastFile, LastFileText(facts, std::time(nullptr)));
    const TZORDiskForecast& disk = disks.Forecast(slot);
    SetText(panel.Disk, disk.Known || disk.Errno != 0 ? FreeSpaceText(disk) : std::string());
    const TZORDiskLevel level = disks.Level(slot);
    SetLabelColor(panel.Disk, level == TZORDiskLevel::Hour  ? ZOR_COLOR_RED
                              : level == TZORDiskLevel::Day ? ZOR_COLOR_AMBER
                                                            : ZOR_COLOR_GREY);
}

void TfrmZORVigilMain::RefreshMeterNotes()
{
    if (!FController || !FSession)
        return;
    // How long the level has been low, in whole seconds: the line changes once a second.
    int64_t lowFor = -1;
    if (FController->RecordingActive() && FController->DetectorAlertActive()) {
        const int64_t since = FFacts.AlertSinceMs() >= 0 ? FFacts.AlertSinceMs() : FController->NowMs();
        lowFor = (FController->NowMs() - since) / 1000;
    }
    if (FAlertShown != lowFor) {
        FAlertShown = lowFor;
        SetText(FCtl.LblAlert, lowFor < 0 ? std::string()
                                          : AlertLineText(lowFor * 1000, FController->Config().DetectorToleranceSeconds));
    }

    const TZORAudioList& devices = FController->Devices();
    const TZORAudioList& inputs = FController->Inputs();
    const TDeviceKey key{devices.Selected,
                         inputs.Selected,
                         FController->RecordingActive(),
                         FController->WaitingDeviceRestore(),
                         FController->WaitingForDevice(),
                         FFacts.DeviceLostAt(),
                         FListsGeneration};
    if (FDeviceShown == key)
        return;
    FDeviceShown = key;
    const auto nameOf = [](const TZORAudioList& List) {
        return List.Selected >= 0 && static_cast<size_t>(List.Selected) < List.Names.size()
                   ? List.Names[static_cast<size_t>(List.Selected)]
                   : std::string();
    };
    SetText(FCtl.LblDevice, DeviceLineText({nameOf(devices), nameOf(inputs), FController->Config().AudioDeviceName,
                                            key.Recording, key.Waiting, key.LostAt, key.WaitingFirst}));
}
