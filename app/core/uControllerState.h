// The controller's state, shared by the units that implement its concerns (start-up,
// audio selection, recording, module events, services, audio test, closing). Only those
// units include it.
#pragma once

#include <cstdio>
#include <string>

#include "uController.h"

// The title of the warning balloons.
inline constexpr char kAttentionTitle[] = "ZOR Ravelo \u2014 Atenção";

struct TZORController::TImpl {
    TImpl(TZORModules& M, TZORPcmRouter& R, IZORDialogs& D, IZORMainView& V, TZORAppPaths P)
        : Modules(M), Router(R), Dialogs(D), View(V), Paths(std::move(P))
    {
    }

    TZORModules& Modules;
    TZORPcmRouter& Router; // Recording, AudioTest and DetectorOn live there
    IZORDialogs& Dialogs;
    IZORMainView& View;
    TZORAppPaths Paths;

    TZORAppConfig Config;
    TZORAudioList Devices;
    TZORAudioList Inputs;
    ZORWindowHandle Window = 0;
    uint32_t RestoreWindowMsg = 0;
    bool StartedByWindows = false;
    bool StartedUp = false; // the start-up sequence went through
    bool ShutdownConfirmed = false;
    bool WaitingDeviceRestore = false;
    bool UserStoppedManually = false;
    bool DetectorAlertActive = false;
    int32_t LastSelectedDevItem = 0;
    int32_t LastSelectedInpItem = 0;
    std::function<void(const std::string&)> HistoryMirror;
    TZORClock Clock = ZORMonotonicMs;
    std::string TrayNote; // lines the tray tip adds (the disks' warnings)
    std::string StartProblem; // why the last start (or start-up check) failed; empty once one went through
    std::function<void(const std::string&)> NoticeWriter;
    std::function<void()> DeliverPending;
    bool Closing = false; // FormCloseQuery hands the posted events in
    bool HistoryFailing = false; // said once until the file takes a line again
    // Bit n: REC n+1 reported that it cannot write and has not recorded again since.
    uint32_t FailedSlots = 0;
    // The last start (or the start-up's configuration) failed at a step of the settings.
    bool SettingsRefused = false;
    // The device listed in place of the configured one, once that was said; empty otherwise.
    std::string DeviceInsteadOfConfigured;
    bool ConfiguredDeviceFound = false; // the last listing found the configured name
    bool AlwaysRecord = false;
    bool WaitingForDevice = false;
    int64_t FirstDeviceSeenMs = 0; // while waiting: when a device (not the configured one) appeared

    void Notice(const std::string& Text)
    {
        if (NoticeWriter)
            NoticeWriter(Text);
        else
            std::fprintf(stderr, "ZOR Ravelo: %s\n", Text.c_str());
    }

    bool RecordingActive() const { return Router.Recording.load(); }
    void SetRecordingActive(bool On) { Router.Recording.store(On); }
    bool AudioTestActive() const { return Router.AudioTest.load(); }
    bool Busy() const { return RecordingActive() || WaitingDeviceRestore; }
    bool Loaded() const { return Modules.LoadedOk(); }

    // The loudness record goes with the recorders: started right before them (their writers
    // report the first files at once) and stopped right after them, when their last files'
    // events have reached it. Without the module both do nothing; a start that fails leaves
    // the recording running and gives the text.
    bool StartLoudness(std::string& ErrorText);
    void StopLoudness();

    // The program's box with an OK button.
    void Box(const std::string& Text, TZORMsgKind Kind) { Dialogs.ShowAppMessage(Text, Kind, ZOR_MB_OK); }
    // The text of a module's last error (GetLastErrorText of the loader).
    static std::string LastError(TGetLastErrorFn Fn) { return TZORModules::GetLastErrorText(Fn); }
};
