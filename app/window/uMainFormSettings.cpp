// The window's settings glue: both "Salvar" buttons gather the controls and forward to the
// save, the folder buttons and "Abrir pasta" go through the dialogs; retention runs are the
// session's.
#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>

#include "uMainForm.h"
#include "uRecorderFolders.h"
#include "uSettingsSave.h"

void TfrmZORVigilMain::ConnectSettingsControls()
{
    connect(FCtl.BtnSaveConfig, &QPushButton::clicked, this, &TfrmZORVigilMain::BtnSaveConfigClick);
    connect(FCtl.BtnSaveConfigSystem, &QPushButton::clicked, this, &TfrmZORVigilMain::BtnSaveConfigClick);
    for (int i = 0; i < static_cast<int>(FCtl.RecCfg.size()); ++i) {
        QLineEdit* field = FCtl.RecCfg[static_cast<size_t>(i)].Folder;
        for (QAction* pick : field->actions())
            connect(pick, &QAction::triggered, this, [this, i] { EdtFolderButtonClick(i); });
        QPushButton* open = FCtl.Rec[static_cast<size_t>(i)].OpenFolder;
        connect(open, &QPushButton::clicked, this, [this, open] { BtnOpenFolderClick(open->property("tag").toInt()); });
    }
}

void TfrmZORVigilMain::BtnSaveConfigClick()
{
    if (!FController)
        return;
    // The fields' texts as typed: committing them first would turn an empty or broken
    // field back into the last value and hide what the user left there.
    TZORSettingsInput input;
    for (size_t i = 0; i < FCtl.RecCfg.size(); ++i)
        input.RetentionTexts[i] = FCtl.RecCfg[i].Retention->text().toStdString();
    input.New = ReadConfigFromControls();
    const TZORSaveOutcome outcome =
        SaveSettings(*FController, {*FDialogs, *this, [this] { RunRetentionCleanup(); }}, input);
    if (outcome.RetentionFieldToFocus >= 0) {
        FCtl.PageControl->setCurrentIndex(kPageAudio);
        QSpinBox* field = FCtl.RecCfg[static_cast<size_t>(outcome.RetentionFieldToFocus)].Retention;
        if (field->isEnabled() && field->isVisible())
            field->setFocus();
    }
}

void TfrmZORVigilMain::EdtFolderButtonClick(int Index)
{
    QLineEdit* field = FCtl.RecCfg[static_cast<size_t>(Index)].Folder;
    std::string chosen;
    if (ChooseRecorderFolder(*FDialogs, field->text().toStdString(), chosen))
        field->setText(QString::fromStdString(chosen));
}

void TfrmZORVigilMain::BtnOpenFolderClick(int Tag)
{
    if (FController)
        OpenRecorderFolder(FController->Config(), Tag, *FDialogs);
}

void TfrmZORVigilMain::SetRetentionFirstInterval(int Ms)
{
    FSessionOptions.RetentionFirst = std::chrono::milliseconds(Ms);
    if (FSession)
        FSession->SetRetentionFirstDelay(FSessionOptions.RetentionFirst);
}

QTimer* TfrmZORVigilMain::RetentionTimer() const
{
    return FSession ? FSession->RetentionTimer() : nullptr;
}

// A save starts a run even when the start sequence ended early; only the timer waits for a
// complete start.
void TfrmZORVigilMain::RunRetentionCleanup()
{
    if (FSession)
        FSession->RunRetentionCleanup();
}

bool TfrmZORVigilMain::RetentionBusy() const
{
    return FSession && FSession->RetentionBusy();
}
