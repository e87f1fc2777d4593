// The history line, the tray balloon and the tray state: the three services every part of
// the controller uses. Failures are ignored; a missing module makes them do nothing.
#include "uControllerState.h"
#include "uStatusDisplay.h"
#include "uZORStrings.h"

void TZORController::LogHistory(const std::string& Text)
{
    TZORModules& m = F->Modules;
    if (m.CanUseHistoryModule()) {
        const bool written = m.HistLog(Utf8ToUtf16(Text).c_str()) == 0;
        if (!written && !F->HistoryFailing)
            HistoryNotWritten(F->LastError(m.HistGetLastError));
        else if (written && F->HistoryFailing) {
            F->HistoryFailing = false;
            F->Notice("O histórico voltou a ser gravado; as linhas guardadas enquanto isso foram gravadas.");
        }
    }
    if (F->HistoryMirror)
        F->HistoryMirror(Text);
}

void TZORController::HistoryNotWritten(const std::string& Reason)
{
    F->HistoryFailing = true;
    F->Notice("Não foi possível gravar o histórico (" + F->Paths.HistoryPath + "): " + Reason +
              " As linhas ficam guardadas e serão gravadas quando o arquivo puder ser gravado.");
    ShowTrayNotification(kAttentionTitle, "Não foi possível gravar o histórico: " + Reason, ZOR_NOTIFY_ICON_WARNING);
}

void TZORController::SetNoticeWriter(std::function<void(const std::string&)> Writer)
{
    F->NoticeWriter = std::move(Writer);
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
    TrayIconShown();
}

bool TZORController::TrayIconShown()
{
    if (!F->Modules.SysUpdateTray)
        return false;
    const TZORTrayView tray =
        TrayViewFor(F->WaitingDeviceRestore, F->RecordingActive(), F->DetectorAlertActive, F->FailedSlots);
    // The module refuses the update while it has no icon shown (no tray yet, or none at all).
    return F->Modules.SysUpdateTray(tray.State, Utf8ToUtf16(tray.Tip).c_str()) == 0;
}
