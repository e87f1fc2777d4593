// The window's settings glue: both "Salvar" buttons gather the controls and forward to the
// save, the folder buttons and "Abrir pasta" go through the dialogs, and the retention timer
// starts runs whose lines come back as a posted message.
#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>

#include "uMainForm.h"
#include "uRecorderFolders.h"
#include "uRetentionRun.h"
#include "uSettingsSave.h"

namespace {

constexpr int kRetentionHourlyMs = 3600000;

} // namespace

void TfrmZORVigilMain::ConnectSettingsControls()
{
    // A save starts a run even when the start sequence ended early; only the timer waits
    // for a complete start.
    FRetention = std::make_unique<TZORRetentionRun>(Handle());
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
    // Set after the start, it moves the first run still pending; hourly runs stay hourly.
    const bool firstPending =
        FRetentionTimer && FRetentionTimer->isActive() && FRetentionTimer->interval() != kRetentionHourlyMs;
    FRetentionFirstMs = Ms;
    if (firstPending)
        FRetentionTimer->start(Ms);
}

void TfrmZORVigilMain::StartRetentionTimer()
{
    if (FRetentionTimer)
        return;
    FRetentionTimer = new QTimer(this);
    FRetentionTimer->setObjectName(QStringLiteral("FRetentionTimer"));
    FRetentionTimer->setInterval(FRetentionFirstMs);
    connect(FRetentionTimer, &QTimer::timeout, this, &TfrmZORVigilMain::RetentionTimerTick);
    FRetentionTimer->start();
}

void TfrmZORVigilMain::RetentionTimerTick()
{
    FRetentionTimer->setInterval(kRetentionHourlyMs);
    RunRetentionCleanup();
}

void TfrmZORVigilMain::RunRetentionCleanup()
{
    if (FController)
        FRetention->Start(FController->Config());
}

bool TfrmZORVigilMain::RetentionBusy() const
{
    return FRetention->Busy();
}

void TfrmZORVigilMain::WMRetentionDone(const TZORWindowMessageEvent& Message)
{
    const TZORRetentionDone* done = ZORWindowMessagePayload<TZORRetentionDone>(&Message);
    if (done && FController)
        FRetention->Finish(*done, [this](const std::string& Line) { FController->LogHistory(Line); });
}

void TfrmZORVigilMain::StopRetention()
{
    if (FRetentionTimer)
        FRetentionTimer->stop();
    FRetention->Stop();
}
