// The window's side of the update flow: the button and what the flow asks of the window.
#include <QPushButton>

#include "uMainForm.h"

void TfrmZORVigilMain::BtnCheckUpdatesClick()
{
    if (FSession)
        FSession->Updates().StartUpdateCheckAsync(true);
}

void TfrmZORVigilMain::SetCheckUpdatesEnabled(bool Enabled)
{
    FCtl.BtnCheckUpdates->setEnabled(Enabled);
}

void TfrmZORVigilMain::CloseMainWindow()
{
    // The flow has set the close as confirmed, so closing asks nothing.
    close();
}
