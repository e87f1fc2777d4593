// Recording on and off: the configuration pushed into the recorder slots, the detector and
// the start-with-session entry; the start sequence, each failing step logged with its prefix
// and shown in its kind of box; and the stop, which waits until the recorders closed their
// files.
#include "uControllerState.h"
#include "uRecorderSlotConfig.h"
#include "uZORStrings.h"

bool TZORController::TImpl::StartLoudness(std::string& ErrorText)
{
    if (!Modules.CanUseLoudnessModule() ||
        Modules.LoudStart(ZOR_PCM_SAMPLE_RATE, ZOR_PCM_CHANNELS, ZOR_PCM_BITS_PER_SAMPLE) == 0)
        return true;
    ErrorText = LastError(Modules.LoudGetLastError);
    return false;
}

void TZORController::TImpl::StopLoudness()
{
    if (Modules.CanUseLoudnessModule())
        Modules.LoudStop();
}

bool TZORController::ApplyConfigToModules(const TZORAppConfig& Config, std::string& ErrorText)
{
    ErrorText.clear();
    TZORModules& m = F->Modules;
    if (!m.LoadedOk()) {
        ErrorText = "Módulos não carregados.";
        return false;
    }
    if (!CheckSlotBitrates(Config, ErrorText))
        return false;
    for (size_t i = 0; i < Config.Slots.size(); ++i) {
        const TZORRecorderConfig record = RecorderConfigFor(Config, i);
        if (m.RecConfigureSlot(static_cast<int32_t>(i), &record) != 0) {
            ErrorText = F->LastError(m.RecGetLastError);
            return false;
        }
    }
    // A detector that is off never stops the recorders: values it would refuse become the
    // defaults (it is configured all the same, so that it is off).
    const TZORAppConfig defaults = DefaultAppConfig({});
    const bool on = Config.DetectorEnabled;
    const int32_t threshold = on || IsValidDetectorThreshold(Config.DetectorThresholdDbfs)
                                  ? Config.DetectorThresholdDbfs
                                  : defaults.DetectorThresholdDbfs;
    const int32_t tolerance = on || IsValidDetectorTolerance(Config.DetectorToleranceSeconds)
                                  ? Config.DetectorToleranceSeconds
                                  : defaults.DetectorToleranceSeconds;
    // The loudness record cuts its segments like the recorders and counts silence by the
    // detector's threshold; it takes what they took, so it refuses nothing they accepted.
    if (m.CanUseLoudnessModule()) {
        for (size_t i = 0; i < Config.Slots.size(); ++i) {
            const TZORRecorderConfig record = RecorderConfigFor(Config, i);
            m.LoudConfigureSlot(static_cast<int32_t>(i), &record);
        }
        m.LoudConfigure(static_cast<float>(threshold));
    }
    if (m.DetConfigure(ZORBoolOf(on), static_cast<float>(threshold), tolerance) != 0) {
        ErrorText = F->LastError(m.DetGetLastError);
        return false;
    }
    if (m.SysSetAutoStartWindows(ZORBoolOf(Config.StartWithWindows), Utf8ToUtf16(F->Paths.ExePath).c_str()) != 0) {
        ErrorText = F->LastError(m.SysGetLastError);
        return false;
    }
    return true;
}

void TZORController::StartRecording()
{
    TZORModules& m = F->Modules;
    if (!F->Loaded() || F->Busy())
        return;
    // Settings: the failure says that the settings cannot record (not the device for now).
    const auto fail = [this](const char* Prefix, const std::string& E, TZORMsgKind Kind,
                             bool Settings = false) {
        F->SettingsRefused = Settings;
        F->StartProblem = E;
        LogHistory(Prefix + E);
        F->Box(E, Kind);
    };
    StopAudioTest();
    std::string e;
    if (!ValidateOutputFolders(F->Config, e))
        return fail("Erro ao iniciar gravações: ", e, TZORMsgKind::Error, true);
    if (!ValidateRetention(F->Config, e))
        return fail("Erro ao iniciar gravações: ", e, TZORMsgKind::Warning, true);
    int32_t device = -1, input = 0;
    // A device that appeared since the lists were filled (a sound server started late) is
    // looked for once more before the start gives up.
    if (!GetSelectedAudio(device, input, e))
        RefreshDeviceList(false);
    if (!GetSelectedAudio(device, input, e))
        return fail("Erro ao iniciar gravações: ", e, TZORMsgKind::Error);
    if (m.AudioValidateDevice(device, input) != 0)
        return fail("Erro de dispositivo ao iniciar: ", F->LastError(m.AudioGetLastError), TZORMsgKind::Error);
    if (!ApplyConfigToModules(F->Config, e))
        return fail("Erro ao configurar gravadores: ", e, TZORMsgKind::Error, true);
    F->FailedSlots = 0;
    // The loudness record first: the recorders report their first files at once.
    if (!F->StartLoudness(e))
        LogHistory("Registro de loudness não iniciado: " + e);
    if (m.RecStartAll(ZOR_PCM_SAMPLE_RATE, ZOR_PCM_CHANNELS, ZOR_PCM_BITS_PER_SAMPLE) != 0) {
        F->StopLoudness();
        return fail("Erro ao iniciar gravadores: ", F->LastError(m.RecGetLastError), TZORMsgKind::Error);
    }

    m.DetReset();
    F->DetectorAlertActive = false;
    F->UserStoppedManually = false;
    // Set before capture starts, so that the router passes the very first block on.
    F->SetRecordingActive(true);
    if (m.AudioStartCapture(device, input, ZOR_FALSE) != 0) {
        F->SetRecordingActive(false);
        m.RecStopAll(ZOR_STOP_REASON_USER);
        F->StopLoudness();
        fail("Erro ao iniciar captura de áudio: ", F->LastError(m.AudioGetLastError), TZORMsgKind::Error);
        F->View.UpdateControlStates();
        return;
    }
    F->SettingsRefused = false;
    F->StartProblem.clear();
    F->WaitingForDevice = false;
    LogHistory("Gravações iniciadas.");
    F->View.ShowMainPage();
    F->View.UpdateControlStates();
    UpdateTrayState();
    F->View.RefreshStatusDisplay();
}

void TZORController::StopRecording(int32_t ReasonCode)
{
    TZORModules& m = F->Modules;
    if (!F->Loaded())
        return;
    const bool wasBusy = F->Busy();
    F->WaitingForDevice = false;
    F->UserStoppedManually = true;
    F->WaitingDeviceRestore = false;
    m.AudioCancelReconnect();
    F->SetRecordingActive(false);
    F->DetectorAlertActive = false;
    m.DetReset();
    m.AudioStopCapture(ZOR_FALSE);
    m.RecStopAll(ReasonCode); // returns once every open file is closed
    F->StopLoudness();        // and their lines are written
    F->FailedSlots = 0;       // the next start makes new writers
    if (wasBusy)
        LogHistory("Gravações paradas.");
    F->View.UpdateControlStates();
    UpdateTrayState();
    F->View.RefreshStatusDisplay();
    F->View.RefreshLevelMeters();
}
