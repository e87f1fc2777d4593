// Closing the window and the end of the session: a close while recording or waiting for the
// device asks first and then finishes the recordings; the session end stops them without
// asking and never refuses.
#include "uControllerState.h"

bool TZORController::FormCloseQuery()
{
    if (F->ShutdownConfirmed || F->Closing)
        return true; // whoever confirmed (or is closing right now) stops and logs
    if (F->Busy()) {
        if (!F->Dialogs.ConfirmCloseWhileRecording())
            return false;
        // The state may have changed while the dialog was open; this stops whatever runs now.
        StopRecording(ZOR_STOP_REASON_USER);
    }
    StopAudioTest();
    // A close asked for by one of the messages handled here (the tray's "Sair") is this one.
    F->Closing = true;
    DeliverPendingEvents();
    F->Closing = false;
    LogHistory("Software encerrado.");
    return true;
}

void TZORController::EndSession(const std::string& Line)
{
    F->ShutdownConfirmed = true;
    // A box left open would hold its modal loop while the program ends itself.
    F->Dialogs.DismissAll();
    StopAudioTest();
    if (F->Busy())
        StopRecording(ZOR_STOP_REASON_SESSION);
    DeliverPendingEvents();
    LogHistory(Line);
}

void TZORController::DeliverPendingEvents()
{
    if (F->DeliverPending)
        F->DeliverPending();
}

void TZORController::SetPendingEventDelivery(std::function<void()> Deliver)
{
    F->DeliverPending = std::move(Deliver);
}
