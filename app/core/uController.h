// The controller of the main program, without widgets: it owns the configuration and the
// state flags, drives the modules (start-up sequence, recording, module events, audio test,
// closing and session end) and asks the window, through IZORMainView and IZORDialogs, to
// mirror its state and to show boxes. The window owns one and forwards to it; tests drive
// it without a window, and a window-less mode can reuse it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "uAppClock.h"
#include "uConfigManager.h"
#include "uDialogSeam.h"
#include "uMainView.h"
#include "uModuleLoader.h"
#include "uPcmRouter.h"
#include "uZORContracts.h"

// The refusal of a device or input change while recording (the lists and the save).
inline constexpr char kDeviceLockedText[] =
    "Para alterar o dispositivo de áudio, primeiro pare todas as gravações.";

// Program folder and the files beside it (no trailing separator on the folder).
struct TZORAppPaths {
    std::string AppDir;
    std::string IniPath;     // AppDir/configuracao.ini
    std::string HistoryPath; // AppDir/historico.txt
    std::string BassLibDir;  // AppDir/Bibliotecas
    std::string ExePath;     // the running program file (start-with-session entry)
};
TZORAppPaths AppPathsFor(const std::string& AppDir, const std::string& ExePath);

// One list of the audio page: names shown, module index behind each item, the selection.
struct TZORAudioList {
    std::vector<std::string> Names;
    std::vector<int32_t> Indices; // exactly as many as Names
    int32_t Selected = -1;        // item, -1 = none
};

class TZORController {
public:
    TZORController(TZORModules& Modules, TZORPcmRouter& Router, IZORDialogs& Dialogs,
                   IZORMainView& View, TZORAppPaths Paths);
    ~TZORController();
    TZORController(const TZORController&) = delete;
    TZORController& operator=(const TZORController&) = delete;

    // The whole start-up sequence (history, tray, configuration, module initialisation,
    // callbacks, device lists, validation, configuration pushed, automatic start, tray when
    // started by the session). Window is the registry handle the tray and callbacks post to.
    void InitializeController(ZORWindowHandle Window, uint32_t RestoreMsg, bool StartedByWindows);
    // True once the start-up sequence went through (modules initialised, lists filled).
    bool StartedUp() const;
    // "May it record?", one list for every caller: the settings' own reasons why Config
    // cannot record (the modules, the recorders' folders, folders shared with another
    // recorder or its retention, the retention periods, the bit rates), in this order.
    std::vector<std::string> SettingsProblems(const TZORAppConfig& Config);
    // The start-up check: SettingsProblems of the configuration, then the selected device
    // and input, joined by CR LF; true when there is none.
    bool ValidateStartConditions(std::string& ErrorText);

    // Recording control.
    bool ApplyConfigToModules(const TZORAppConfig& Config, std::string& ErrorText);
    void StartRecording();
    void StopRecording(int32_t ReasonCode);

    // Device and input lists: the model the window's two lists mirror.
    void RefreshDeviceList(bool KeepSelection);
    void RefreshInputList(int32_t DeviceIndex, const std::string& WantedName);
    bool GetSelectedAudio(int32_t& DeviceIndex, int32_t& InputIndex, std::string& ErrorText) const;
    const TZORAudioList& Devices() const;
    const TZORAudioList& Inputs() const;
    // The user picked item Item of a list; false when refused (busy: the selection is put
    // back and the warning shown).
    bool SelectDevice(int32_t Item);
    bool SelectInput(int32_t Item);

    // Module events, on the main thread (the window's message handlers forward here).
    void WMAudioStatus(int32_t EventCode, int32_t ErrorCode);
    void WMRecorderEvent(uintptr_t WParam, const std::u16string& Detail);
    void WMDetectorEvent(int32_t EventCode);
    void WMLoudnessEvent(uintptr_t WParam, const std::u16string& Detail);

    // History and notifications. A window-less run also copies every history line to
    // Mirror (standard error); none by default.
    // A line the history file does not take is kept by the module and written once it can
    // be; the first failure is said once on standard error and in a balloon, the recovery
    // on standard error.
    void LogHistory(const std::string& Text);
    void SetHistoryMirror(std::function<void(const std::string&)> Mirror);
    // Where the controller's own notices go (standard error, "ZOR Ravelo: " first, by
    // default; the service writes journal lines).
    void SetNoticeWriter(std::function<void(const std::string&)> Writer);
    void ShowTrayNotification(const std::string& Title, const std::string& Text, int32_t IconType);
    void UpdateTrayState();
    // A warning balloon with the program's attention title.
    void ShowWarningNotification(const std::string& Text);
    // Lines the tray tip shows under its state line from the next UpdateTrayState on (the
    // disks' warnings); empty for none.
    void SetTrayNote(const std::string& Note);
    // True while the system module shows the program's own tray icon (the state is set
    // again to ask): only then may the window hide to the tray.
    bool TrayIconShown();

    // Audio test.
    void BtnTestAudioClick();
    void StopAudioTest();

    // Closing: true when the window may close (asks while busy); the session end stops
    // recording without asking and logs the session line.
    bool FormCloseQuery();
    // The end of the session: the close counts as confirmed, open boxes are dismissed, the
    // test and the recordings stop without asking, then Line is logged. BeforeLine runs
    // once the recorders closed their files, just before Line.
    void EndSession(const std::string& Line);
    // The module events already posted to the host (the recorders' last file lines) are
    // handled now: the ends call it before their last line, while the history still exists.
    void DeliverPendingEvents();
    void SetPendingEventDelivery(std::function<void()> Deliver);

    // State, read by the window to draw itself.
    const TZORAppConfig& Config() const;
    void SetConfig(const TZORAppConfig& Config); // keeps the router's detector flag in step
    // New settings taken into use, by a save and by a reload alike: New becomes the
    // configuration and goes to the modules; a detector Old had on and New switches off
    // clears its alert, logged, and the tray follows. Old is a copy (SetConfig overwrites
    // the configuration it would refer to). False with ErrorText when the modules refused
    // New, which stays the configuration.
    bool ApplyNewSettings(const TZORAppConfig& Old, const TZORAppConfig& New, std::string& ErrorText);
    bool LoadedOk() const;
    // The last start, or the configuration pushed at start-up, failed at a step of the
    // settings (folders, retention, the modules' refusal), not of the device.
    bool SettingsRefused() const;
    // The start-up found no device at all while recording is wanted (automatic start, or
    // SetAlwaysRecord): the recordings start once the sound server lists one. Said once in
    // the history; DeviceWaitTick, called about every second, lists the devices again and
    // starts when one is there (the configured one, or after GraceMs another in its place).
    // Without a wait it only fills an empty list once devices appear.
    bool WaitingForDevice() const;
    void DeviceWaitTick(int64_t GraceMs);
    // The host records whatever the automatic start says (the service).
    void SetAlwaysRecord(bool On);
    bool IsBusy() const;
    bool RecordingActive() const;
    bool WaitingDeviceRestore() const;
    bool UserStoppedManually() const;
    bool AudioTestActive() const;
    bool DetectorAlertActive() const;
    bool ShutdownConfirmed() const;
    void SetShutdownConfirmed();
    bool StartedByWindows() const;
    TZORModules& Modules();
    const TZORAppPaths& Paths() const;
    // The monotonic clock of what the window shows over time (ZORMonotonicMs unless a test
    // sets another).
    int64_t NowMs() const;
    void SetClock(TZORClock Clock);
    // Why the last start or the start-up check failed (lines joined by CR LF), for the
    // panels of the recorders that therefore do not record; empty once a start went through.
    const std::string& StartProblem() const;

private:
    bool OpenHistory();
    void SayWhenTheConfiguredDeviceIsMissing(bool FoundByName);
    void HistoryNotWritten(const std::string& Reason);
    struct TImpl;
    std::unique_ptr<TImpl> F;
};

// The module callbacks: they only post to MainFormHandle (when non-zero); the recorder's and
// the loudness record's detail texts travel as payloads the events own. The recorder's
// callback also hands each event to the loudness record, on the writer's thread; its
// UserData is the PCM router.
extern std::atomic<ZORWindowHandle> MainFormHandle;
void AudioStatusCallback(int32_t EventCode, int32_t ErrorCode, const char16_t* MessageText, void* UserData);
void RecorderEventCallback(int32_t SlotIndex, int32_t EventCode, int32_t ErrorCode,
                           const char16_t* DetailText, void* UserData);
void DetectorEventCallback(int32_t EventCode, float CurrentRmsDbfs, void* UserData);
void LoudnessEventCallback(int32_t SlotIndex, int32_t EventCode, int32_t ErrorCode,
                           const char16_t* DetailText, void* UserData);

// Routes a posted message of the module-event family to the controller; false when the
// message is not one of them (the window handles tray, page lock, restore itself).
class TZORWindowMessageEvent;
bool DispatchModuleMessage(TZORController& Controller, const TZORWindowMessageEvent& Event);
