// The controller's construction, its state accessors and the start-up sequence: history,
// tray, configuration, module initialisation, callbacks, device lists, the start-up check,
// the configuration pushed into the modules, the automatic start and the tray when started
// by the session.
#include "uController.h"

#include <chrono>
#include <thread>

#include "uAppWindowMessages.h"
#include "uControllerState.h"
#include "uRecorderSlotConfig.h"
#include "uZORStrings.h"

TZORAppPaths AppPathsFor(const std::string& AppDir, const std::string& ExePath)
{
    return {AppDir, AppDir + "/configuracao.ini", AppDir + "/historico.txt", AppDir + "/Bibliotecas",
            ExePath};
}

TZORController::TZORController(TZORModules& Modules, TZORPcmRouter& Router, IZORDialogs& Dialogs,
                               IZORMainView& View, TZORAppPaths Paths)
    : F(std::make_unique<TImpl>(Modules, Router, Dialogs, View, std::move(Paths)))
{
}

TZORController::~TZORController() = default;

void TZORController::InitializeController(ZORWindowHandle Window, uint32_t RestoreMsg, bool StartedByWindows)
{
    TZORModules& m = F->Modules;
    F->Window = Window;
    F->RestoreWindowMsg = RestoreMsg;
    F->StartedByWindows = StartedByWindows;
    SetConfig(DefaultAppConfig(F->Paths.AppDir));

    if (m.CanUseHistoryModule()) {
        if (OpenHistory())
            LogHistory("Software iniciado.");
        else
            HistoryNotWritten(F->LastError(m.HistGetLastError));
    }
    if (m.CanUseSystemModule())
        m.SysInitTray(Window, WM_ZOR_TRAYCOMMAND, u"ZOR Ravelo - Parado");

    TZORAppConfig config;
    std::string e;
    if (!LoadAppConfig(F->Paths.IniPath, F->Paths.AppDir, config, e))
        LogHistory("Erro de configuração INI: " + e);
    SetConfig(config);

    // Each early end leaves the window for reading and editing settings only.
    const auto stopEarly = [this](const std::string& Line, const std::string& BoxText) {
        LogHistory(Line);
        F->View.ShowConfigInControls();
        F->View.UpdateControlStates();
        F->Box(BoxText, TZORMsgKind::Error);
    };
    // Optional: said once here (and on the main page); recording goes on without it.
    if (!m.LoudnessLoadError().empty())
        LogHistory("Registro de loudness indisponível: " + m.LoudnessLoadError());
    if (!m.LoadedOk()) {
        const std::string s = m.GetErrorSummary();
        return stopEarly("Módulo obrigatório ausente ou incompatível: " + s,
                         "Não foi possível carregar todos os módulos obrigatórios do ZOR Ravelo:\r\n\r\n" + s);
    }
    const std::u16string bassDir = Utf8ToUtf16(F->Paths.BassLibDir);
    if (m.AudioInitialize(bassDir.c_str()) != 0) {
        e = F->LastError(m.AudioGetLastError);
        return stopEarly("Erro de inicialização de áudio: " + e, "Falha ao inicializar núcleo de áudio:\r\n" + e);
    }
    if (m.RecInitialize(bassDir.c_str()) != 0) {
        e = F->LastError(m.RecGetLastError);
        return stopEarly("Erro de inicialização do gravador: " + e, "Falha ao inicializar módulo gravador:\r\n" + e);
    }

    F->Router.Bind(m);
    m.AudioSetPcmCallback(PcmRouterCallback, &F->Router);
    m.AudioSetStatusCallback(AudioStatusCallback, this);
    m.RecSetEventCallback(RecorderEventCallback, &F->Router);
    m.DetSetEventCallback(DetectorEventCallback, this);
    if (m.CanUseLoudnessModule())
        m.LoudSetEventCallback(LoudnessEventCallback, this);

    RefreshDeviceList(false);
    F->View.ShowConfigInControls();
    UpdateTrayState();
    F->View.StartRefreshTimer();
    F->StartedUp = true;

    const bool recordingWanted = F->Config.AutoStartRecording || F->AlwaysRecord;
    if (recordingWanted && F->Devices.Names.empty() && SettingsProblems(F->Config).empty()) {
        // No device at all: the sound server has not started yet (a desktop log-in, a
        // service at boot). The recordings start once it and the device are there.
        F->WaitingForDevice = true;
        F->FirstDeviceSeenMs = 0;
        const std::string& name = F->Config.AudioDeviceName;
        LogHistory("Aguardando o servidor de som e o dispositivo de áudio" +
                   (name.empty() ? std::string() : " \"" + name + "\"") + " para iniciar as gravações.");
    } else if (!ValidateStartConditions(e)) {
        F->StartProblem = e;
        LogHistory("Falha na validação inicial: " + e);
        F->View.UpdateControlStates();
        F->Box("Foram encontrados problemas nas configurações iniciais. O início automático das gravações "
               "foi bloqueado:\r\n\r\n" + e,
               TZORMsgKind::Warning);
    } else if (!ApplyConfigToModules(F->Config, e)) {
        F->SettingsRefused = true;
        F->StartProblem = e;
        LogHistory("Falha ao aplicar configuração inicial: " + e);
        F->Box(e, TZORMsgKind::Warning);
    } else if (F->Config.AutoStartRecording) {
        StartRecording();
    }

    F->View.UpdateControlStates();
    F->View.RefreshStatusDisplay();
    if (F->StartedByWindows && F->Config.StartMinimizedToTray)
        F->View.HideToTray();
}

std::vector<std::string> TZORController::SettingsProblems(const TZORAppConfig& Config)
{
    TZORModules& m = F->Modules;
    std::vector<std::string> lines;
    std::string e;
    if (!m.LoadedOk())
        lines.push_back(m.GetErrorSummary());
    // The folder checks create missing folders; a shared folder is told once.
    if (!ValidateOutputFolders(Config, e) || !ValidateFolderConflicts(Config, FoldersInUse(Config), e))
        lines.push_back(e);
    if (!ValidateRetention(Config, e))
        lines.push_back(e);
    if (!CheckSlotBitrates(Config, e))
        lines.push_back(e);
    return lines;
}

// A second copy refused at the same moment holds the file for a few milliseconds to write
// its refusal; a failed open is tried again for a moment before the history is given up.
bool TZORController::OpenHistory()
{
    TZORModules& m = F->Modules;
    const std::u16string path = Utf8ToUtf16(F->Paths.HistoryPath);
    for (int attempt = 0;; ++attempt) {
        if (m.HistInit(path.c_str()) == 0)
            return true;
        if (attempt == 9)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

bool TZORController::ValidateStartConditions(std::string& ErrorText)
{
    TZORModules& m = F->Modules;
    std::vector<std::string> lines = SettingsProblems(F->Config);
    std::string e;
    int32_t device = -1, input = 0;
    if (!GetSelectedAudio(device, input, e))
        lines.push_back(e);
    else if (!m.AudioValidateDevice || m.AudioValidateDevice(device, input) != 0)
        lines.push_back(F->LastError(m.AudioGetLastError));
    std::string joined;
    for (const std::string& line : lines)
        joined += (joined.empty() ? "" : "\r\n") + line;
    ErrorText = TrimBlanks(joined);
    return ErrorText.empty();
}

bool TZORController::ApplyNewSettings(const TZORAppConfig& Old, const TZORAppConfig& New,
                                      std::string& ErrorText)
{
    SetConfig(New);
    if (!ApplyConfigToModules(F->Config, ErrorText))
        return false;
    F->StartProblem.clear(); // the recorders are configured: what refused the last start is past
    if (Old.DetectorEnabled && !New.DetectorEnabled) {
        F->DetectorAlertActive = false;
        LogHistory("Detector de baixo nível de áudio desativado.");
        UpdateTrayState();
    }
    return true;
}

const TZORAppConfig& TZORController::Config() const { return F->Config; }

void TZORController::SetConfig(const TZORAppConfig& Config)
{
    F->Config = Config;
    F->Router.DetectorOn.store(Config.DetectorEnabled);
}

bool TZORController::StartedUp() const { return F->StartedUp; }
bool TZORController::WaitingForDevice() const
{
    return F->WaitingForDevice;
}
void TZORController::SetAlwaysRecord(bool On)
{
    F->AlwaysRecord = On;
}

void TZORController::DeviceWaitTick(int64_t GraceMs)
{
    // Without a wait, an empty list is only filled once devices appear (nothing starts).
    if (!F->WaitingForDevice) {
        if (F->Devices.Names.empty() && !F->Busy() && F->StartedUp)
            RefreshDeviceList(false);
        return;
    }
    RefreshDeviceList(false);
    if (F->Devices.Names.empty()) {
        F->FirstDeviceSeenMs = 0;
        return;
    }
    // A server lists its devices one after the other: the configured one gets a moment
    // before another one is taken in its place.
    if (!F->ConfiguredDeviceFound && !F->Config.AudioDeviceName.empty()) {
        const int64_t now = F->Clock();
        if (F->FirstDeviceSeenMs == 0)
            F->FirstDeviceSeenMs = now;
        if (now - F->FirstDeviceSeenMs < GraceMs)
            return;
    }
    F->WaitingForDevice = false;
    SayWhenTheConfiguredDeviceIsMissing(F->ConfiguredDeviceFound);
    StartRecording();
}
bool TZORController::SettingsRefused() const
{
    return F->SettingsRefused;
}
bool TZORController::LoadedOk() const { return F->Loaded(); }
bool TZORController::IsBusy() const { return F->Busy(); }
bool TZORController::RecordingActive() const { return F->RecordingActive(); }
bool TZORController::WaitingDeviceRestore() const { return F->WaitingDeviceRestore; }
bool TZORController::UserStoppedManually() const { return F->UserStoppedManually; }
bool TZORController::AudioTestActive() const { return F->AudioTestActive(); }
bool TZORController::DetectorAlertActive() const { return F->DetectorAlertActive; }
bool TZORController::ShutdownConfirmed() const { return F->ShutdownConfirmed; }
void TZORController::SetShutdownConfirmed() { F->ShutdownConfirmed = true; }
bool TZORController::StartedByWindows() const { return F->StartedByWindows; }
TZORModules& TZORController::Modules() { return F->Modules; }
const TZORAppPaths& TZORController::Paths() const { return F->Paths; }
int64_t TZORController::NowMs() const { return F->Clock(); }
const std::string& TZORController::StartProblem() const { return F->StartProblem; }
void TZORController::SetClock(TZORClock Clock) { F->Clock = Clock ? std::move(Clock) : TZORClock(ZORMonotonicMs); }
