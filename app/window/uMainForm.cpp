// The main window's construction, its start-up, the routing of posted messages and the
// controls it forwards to the controller. Drawing is uMainFormDisplay.cpp, window life
// (tray, closing, session end, page lock) uMainFormLife.cpp.
#include "uMainForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTimer>

#include "uAppDialogs.h"
#include "uExtractDialog.h"
#include "uAppWindowMessages.h"
#include "uDarkLook.h"
#include "uLevelMeter.h"
#include "uMainFormConfig.h"
#include "uRetentionRun.h"
#include "uStatusDisplay.h"
#include "uZORFindableWindow.h"

namespace {

constexpr int kClientWidth = 767;
constexpr int kClientHeight = 549;

// The names a list shows, selection included, without firing its change handler.
void MirrorList(QComboBox* Combo, const TZORAudioList& List)
{
    const QSignalBlocker block(Combo);
    Combo->clear();
    for (const std::string& name : List.Names)
        Combo->addItem(QString::fromStdString(name));
    Combo->setCurrentIndex(List.Selected < Combo->count() ? List.Selected : -1);
}

} // namespace

TfrmZORVigilMain::TfrmZORVigilMain(const std::string& AppDir, const std::string& ExePath,
                                   TZORPcmRouter& Router, IZORDialogs* Dialogs)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      FAppDir(AppDir), FExePath(ExePath), FRouter(Router)
{
    setObjectName(QStringLiteral("TfrmZORVigilMain"));
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        ApplyDarkLook(*app);
    if (Dialogs == nullptr) {
        FOwnDialogs = std::make_unique<TZORAppDialogs>(this);
        Dialogs = FOwnDialogs.get();
    }
    FDialogs = Dialogs;

    FCtl = BuildMainControls(this);
    ApplyLabelContrast(this);
    for (const TZORRecCfgWidgets& cfg : FCtl.RecCfg)
        FillBitrateCombo(cfg.Bitrate);
    setWindowTitle(QString::fromUtf8(ZOR_WINDOW_CAPTION));
    setFixedSize(kClientWidth, kClientHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    ConnectControls();

    // A second start finds this window by its class; without the listener (another live
    // copy holds the name) this one simply cannot be called to the front.
    FFindable = std::make_unique<TZORFindableWindow>(ZOR_MAIN_WINDOW_CLASS, Handle());
    std::string ignored;
    FFindable->Listen(ignored);
}

TfrmZORVigilMain::~TfrmZORVigilMain()
{
    FRefreshWanted = false;
    FCtl.TmrRefresh->stop();
    delete FExtractDialog; // its run ends (cancelled) while the session it logs to exists
}

void TfrmZORVigilMain::ConnectControls()
{
    connect(FCtl.BtnStart, &QPushButton::clicked, this, [this] {
        if (FController)
            FController->StartRecording();
    });
    connect(FCtl.BtnStop, &QPushButton::clicked, this, [this] {
        if (FController)
            FController->StopRecording(ZOR_STOP_REASON_USER);
    });
    connect(FCtl.BtnTestAudio, &QPushButton::clicked, this, [this] {
        if (FController)
            FController->BtnTestAudioClick();
    });
    connect(FCtl.CmbDevice, &QComboBox::currentIndexChanged, this, &TfrmZORVigilMain::CmbDeviceChange);
    connect(FCtl.CmbInput, &QComboBox::currentIndexChanged, this, &TfrmZORVigilMain::CmbInputChange);
    connect(FCtl.PageControl, &QTabWidget::currentChanged, this, &TfrmZORVigilMain::PageControlChange);
    connect(FCtl.TmrRefresh, &QTimer::timeout, this, &TfrmZORVigilMain::TmrRefreshTimer);
    ConnectSettingsControls();
    connect(FCtl.BtnCheckUpdates, &QPushButton::clicked, this, &TfrmZORVigilMain::BtnCheckUpdatesClick);
    connect(FCtl.BtnExtract, &QPushButton::clicked, this, &TfrmZORVigilMain::BtnExtractClick);
}

void TfrmZORVigilMain::InitializeController(TZORModules& Modules, uint32_t RestoreMsg, bool StartedByWindows)
{
    if (FSession)
        return; // once per window
    FRestoreWindowMsg = RestoreMsg;
    FSession =
        std::make_unique<TZORAppSession>(Modules, FRouter, *FDialogs, *this, *this,
                                         AppPathsFor(FAppDir, FExePath), *this, Handle(), FSessionOptions);
    FController = &FSession->Controller();
    FSession->Start(RestoreMsg, StartedByWindows);
    // Started by the session with "start minimised" set, the sequence has sent the window
    // to the tray (or minimised it); otherwise it appears now, after the start-up boxes.
    if (!FHideRequested && !FEndSessionDone)
        show();
}

ZORWindowHandle TfrmZORVigilMain::Handle() const { return FRegistration.Handle(); }
TZORController* TfrmZORVigilMain::Controller() { return FController; }
IZORDialogs& TfrmZORVigilMain::Dialogs() { return *FDialogs; }

bool TfrmZORVigilMain::event(QEvent* Event)
{
    if (Event->type() == TZORWindowMessageEvent::EventType()) {
        const auto& message = *static_cast<TZORWindowMessageEvent*>(Event);
        if (!FSession || !FSession->Dispatch(message))
            HandleWindowMessage(message);
        return true;
    }
    const bool handled = QWidget::event(Event);
    // An accepted close ends the program: a retention run still going is stopped and waited
    // for here, before the modules go, and its lines are not logged.
    if (Event->type() == QEvent::Close && Event->isAccepted() && FSession)
        FSession->Close();
    return handled;
}

void TfrmZORVigilMain::HandleWindowMessage(const TZORWindowMessageEvent& Message)
{
    if (FRestoreWindowMsg != 0 && Message.Msg() == FRestoreWindowMsg) {
        RestoreFromTray();
        return;
    }
    switch (Message.Msg()) {
    case WM_ZOR_TRAYCOMMAND:
        WMTrayCommand(Message.WParam());
        return;
    case WM_ZOR_TABLOCKED:
        WMTabLocked();
        return;
    default:
        return;
    }
}

void TfrmZORVigilMain::CmbDeviceChange(int Item)
{
    if (FController)
        FController->SelectDevice(Item);
}

void TfrmZORVigilMain::CmbInputChange(int Item)
{
    if (FController)
        FController->SelectInput(Item);
}

TZORAppConfig TfrmZORVigilMain::ReadConfigFromControls()
{
    if (!FController)
        return {};
    return ::ReadConfigFromControls(FCtl, FController->Config(), FController->Devices(),
                                    FController->Inputs(), FController->Paths().AppDir);
}

void TfrmZORVigilMain::ShowConfigInControls()
{
    if (!FController)
        return;
    ::ShowConfigInControls(FCtl, FController->Config());
    FPanelShown.fill(std::nullopt); // the panels now show the idle texts
}

void TfrmZORVigilMain::UpdateControlStates()
{
    const bool loaded = FController && FController->LoadedOk();
    const TZORControlStates s = ControlStatesFor(loaded, FController && FController->IsBusy());
    FCtl.BtnStart->setEnabled(s.StartEnabled);
    FCtl.BtnStop->setEnabled(s.StopEnabled);
    FCtl.BtnTestAudio->setEnabled(s.TestAudioEnabled);
}

void TfrmZORVigilMain::AudioListsChanged()
{
    if (!FController)
        return;
    MirrorList(FCtl.CmbDevice, FController->Devices());
    MirrorList(FCtl.CmbInput, FController->Inputs());
}

void TfrmZORVigilMain::ShowMainPage()
{
    if (FCtl.PageControl->currentIndex() != kPagePrincipal)
        FCtl.PageControl->setCurrentIndex(kPagePrincipal);
}

void TfrmZORVigilMain::AudioTestChanged(bool Running)
{
    const TZORAudioTestView v = AudioTestViewFor(Running);
    FCtl.BtnTestAudio->setText(QString::fromUtf8(v.Caption));
    FCtl.LblTestState->setText(QString::fromUtf8(v.StateText));
    SetLabelColor(FCtl.LblTestState, v.StateColor);
    if (!Running) {
        FCtl.BarLeftTest->ShowNothing();
        FCtl.BarRightTest->ShowNothing();
        FCtl.LblDbLeftTest->setText(QString::fromUtf8(ZOR_DBFS_IDLE_TEXT));
        FCtl.LblDbRightTest->setText(QString::fromUtf8(ZOR_DBFS_IDLE_TEXT));
    }
}

void TfrmZORVigilMain::StartRefreshTimer()
{
    FRefreshWanted = true;
    FollowVisibility();
}

void TfrmZORVigilMain::FollowVisibility()
{
    const bool run = FRefreshWanted && isVisible() && !isMinimized();
    if (run == FCtl.TmrRefresh->isActive())
        return;
    if (!run) {
        FCtl.TmrRefresh->stop();
        return;
    }
    FCtl.TmrRefresh->start();
    TmrRefreshTimer(); // what changed while nobody could see it
}
