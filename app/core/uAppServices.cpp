// The history line, the tray balloon and the tray state: the three services every part of
// the controller uses. Failures are ignored; a missing module makes them do nothing.
#include "uControllerState.h"
#include "uStatusDisplay.h"
#include "uZORStrings.h"

void TZORController::LogHistory(const std::string& Text)
{
    if (F->Modules.CanUseHistoryModule())
        F->Modules.HistLog(Utf8ToUtf16(Text).c_str());
    if (F->HistoryMirror)
        F->HistoryMirror(Text);
}

void TZORController::SetHistoryMirror(std::function<void(const std::string&)> Mirror)
{
    F->HistoryMirror = std::move(Mirror);
}

void TZORController::ShowTrayNotification(const std::string& Title, const std::string& Text,
                                          int32_t IconType)
{
    if (F->Modules.SysShowNotification)
        F->Modules.SysShowNotification(Utf8ToUtf16(Title).c_str(), Utf8ToUtf16(Text).c_str(), IconType);
}

void TZORController::UpdateTrayState()
{
    if (!F->Modules.SysUpdateTray)
        return;
    const TZORTrayView tray =
        TrayViewFor(F->WaitingDeviceRestore, F->RecordingActive(), F->DetectorAlertActive);
    F->Modules.SysUpdateTray(tray.State, Utf8ToUtf16(tray.Tip).c_str());
}
