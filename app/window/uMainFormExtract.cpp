// "Extrair trecho..." of the main window: one extraction dialog beside the window, over the
// saved settings; see uExtractDialog.h.
#include "uExtractDialog.h"
#include "uMainForm.h"
#include "uRetentionCleaner.h"

void TfrmZORVigilMain::BtnExtractClick()
{
    if (!FExtractDialog) {
        const TZORAppConfig config = FController ? FController->Config() : DefaultAppConfig(FAppDir);
        FExtractDialog = new TZORExtractDialog(
            this, config, AppPathsFor(FAppDir, FExePath).BassLibDir, *FDialogs,
            [this](const std::string& Line) {
                if (FController)
                    FController->LogHistory(Line);
            },
            LocalNow());
        FExtractDialog->setAttribute(Qt::WA_DeleteOnClose);
    }
    FExtractDialog->show();
    FExtractDialog->raise();
    FExtractDialog->activateWindow();
}

TZORExtractDialog* TfrmZORVigilMain::ExtractDialog() const
{
    return FExtractDialog.data();
}
