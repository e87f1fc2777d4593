// Window life: minimising to the tray and back, the tray's commands, closing (asked while
// recording) and the session end, and the page lock while recording.
#include <QCloseEvent>
#include <QCoreApplication>
#include <QMetaObject>
#include <QSignalBlocker>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>

#include "uAppWindowMessages.h"
#include "uMainForm.h"
#include "uZORTrayCommands.h"

namespace {

constexpr char kTabLockedText[] = "As abas Áudio e Sistema ficam bloqueadas durante a gravação.\r\n"
                                  "Para acessá-las, primeiro pare a gravação.";

} // namespace

void TfrmZORVigilMain::HideToTray()
{
    FHideRequested = true;
    if (FController)
        FController->StopAudioTest();
    // A tray host alone is not enough: without the program's own icon in it (no system
    // module, or its icon not shown) a hidden window could not be brought back.
    if (FController && FController->TrayIconShown() && QSystemTrayIcon::isSystemTrayAvailable())
        hide();
    else if (!isMinimized())
        showMinimized(); // no icon to come back from: the task bar keeps it in reach
}

void TfrmZORVigilMain::RestoreFromTray()
{
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void TfrmZORVigilMain::showEvent(QShowEvent* Event)
{
    QWidget::showEvent(Event);
    FollowVisibility();
}

void TfrmZORVigilMain::hideEvent(QHideEvent* Event)
{
    QWidget::hideEvent(Event);
    FollowVisibility();
}

void TfrmZORVigilMain::changeEvent(QEvent* Event)
{
    QWidget::changeEvent(Event);
    if (Event->type() != QEvent::WindowStateChange)
        return;
    FollowVisibility();
    if (!isMinimized())
        return;
    // Hiding from inside the state change confuses some window managers; do it right after.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (isMinimized())
                HideToTray();
        },
        Qt::QueuedConnection);
}

void TfrmZORVigilMain::WMTrayCommand(uintptr_t Command)
{
    switch (Command) {
    case TRAY_COMMAND_OPEN:
    case TRAY_COMMAND_DOUBLE_CLICK:
        RestoreFromTray();
        break;
    case TRAY_COMMAND_EXIT:
        RestoreFromTray();
        close();
        break;
    default:
        break;
    }
}

void TfrmZORVigilMain::closeEvent(QCloseEvent* Event)
{
    // A session end that arrived while the confirmation was open has stopped and logged
    // everything already; the close it started then lands here, so it is let through.
    const bool mayClose = !FController || FController->FormCloseQuery() || FController->ShutdownConfirmed();
    if (!mayClose) {
        Event->ignore();
        return;
    }
    Event->accept();
    FRefreshWanted = false;
    FCtl.TmrRefresh->stop();
    QCoreApplication::quit();
}

void TfrmZORVigilMain::WMEndSessionQuery()
{
    if (FEndSessionDone)
        return;
    FEndSessionDone = true;
    if (FSession)
        FSession->EndSession(kSessionEndLine);
    else
        Dialogs().DismissAll();
    close();
}

bool TfrmZORVigilMain::PageControlPageChanging(int NewPage)
{
    if (!FController || !FController->IsBusy() || NewPage == kPagePrincipal)
        return true;
    // The notice is shown from the message queue, not from inside the page change.
    if (!FTabLockedMsgQueued) {
        FTabLockedMsgQueued = true;
        ZORPostWindowMessage(Handle(), WM_ZOR_TABLOCKED, 0, 0);
    }
    return false;
}

void TfrmZORVigilMain::PageControlChange(int Page)
{
    // The tab widget offers no veto before a change, so a refused change is undone at once,
    // before anything is painted; the undo itself is not a change of ours.
    if (!PageControlPageChanging(Page)) {
        const QSignalBlocker block(FCtl.PageControl);
        FCtl.PageControl->setCurrentIndex(FCurrentPage);
        return;
    }
    FCurrentPage = Page;
    if (Page != kPageAudio && FController)
        FController->StopAudioTest(); // leaving "Áudio" ends the test
}

void TfrmZORVigilMain::WMTabLocked()
{
    FTabLockedMsgQueued = false;
    if (FController && FController->IsBusy())
        Dialogs().ShowAppMessage(kTabLockedText, TZORMsgKind::Warning, ZOR_MB_OK);
}
