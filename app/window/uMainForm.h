// The main window: it owns the controls and one controller, forwards clicks, list changes
// and posted module messages to the controller, and draws the controller's state when asked
// (IZORMainView). It also keeps what only a window has: the page lock, minimising to the
// tray, the tray's commands, the restore request of a second start and closing.
//
// Showing: InitializeController shows the window at its end, unless the start went to the
// tray; the program block does not show it itself.
#pragma once

#include <QPointer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include "uAppSession.h"
#include "uController.h"
#include "uMainControls.h"
#include "uMainView.h"
#include "uPrincipalFacts.h"
#include "uUpdateFlow.h"
#include "uZORWindowMessages.h"

class QTimer;
class TZORAppDialogs;
class TZORExtractDialog;
class TZORFindableWindow;

class TfrmZORVigilMain : public QWidget, public IZORMainView, public IZORUpdateView {
public:
    // AppDir: program folder without trailing '/'; ExePath: the running program file.
    // Dialogs: null = the Qt dialogs parented to this window (production); tests pass a
    // scripted one. The window registers itself (TZORWindowRegistration, declared last)
    // and starts its findable-window listener for class "TfrmZORVigilMain" so a second
    // start can restore it.
    TfrmZORVigilMain(const std::string& AppDir, const std::string& ExePath, TZORPcmRouter& Router,
                     IZORDialogs* Dialogs = nullptr);
    ~TfrmZORVigilMain() override; // refresh timer off; the session clears MainFormHandle
    TfrmZORVigilMain(const TfrmZORVigilMain&) = delete;
    TfrmZORVigilMain& operator=(const TfrmZORVigilMain&) = delete;

    // Called once by the program block after construction, before the message loop: the
    // session (the controller, retention, updates) is made and started here.
    void InitializeController(TZORModules& Modules, uint32_t RestoreMsg, bool StartedByWindows);

    // Session end (signals, session manager): stop without asking, log the session line,
    // mark the close as confirmed, dismiss any open box, then close the window. Safe to call
    // twice; the second call does nothing.
    void WMEndSessionQuery();

    // To the tray when the desktop has one; without a tray the window only stays minimised,
    // so it is never out of reach. An audio test ends either way.
    void HideToTray() override;
    void RestoreFromTray();
    ZORWindowHandle Handle() const;
    TZORController* Controller(); // null before InitializeController
    IZORDialogs& Dialogs();
    const TZORMainControls& Controls() const { return FCtl; }

    // The configuration the settings controls hold (the save validates it).
    TZORAppConfig ReadConfigFromControls();
    // One tick of TmrRefresh: levels, then the recorder panels.
    void TmrRefreshTimer();
    // The refresh is wanted once the modules are initialised; the timer then runs while the
    // window can be seen. Hidden in the tray or minimised, nothing it draws can be seen, so it
    // stops (the tray and the balloons follow the module events, not the timer) and starts
    // again, with a tick at once, when the window is shown.
    bool RefreshWanted() const { return FRefreshWanted; }

    // Retention (the session's): the delay of the first run after start (60000 ms; tests
    // shorten it; set after the start it moves the pending first run); later runs are
    // hourly. The timer exists only once the start sequence went through (null before).
    void SetRetentionFirstInterval(int Ms);
    // The disks' look for tests (before InitializeController): how often, and a made-up disk.
    void SetDiskLook(TZORDiskLook Look, std::chrono::milliseconds Every);
    // The session (null before InitializeController).
    const TZORAppSession* Session() const { return FSession.get(); }
    QTimer* RetentionTimer() const;
    // Starts a run unless one is busy (the timer and the save call it).
    void RunRetentionCleanup();
    bool RetentionBusy() const;

    // Updates (uMainFormUpdate.cpp): the click of "Verificar atualizações" (a manual check);
    // the flow exists from InitializeController on (null before).
    void BtnCheckUpdatesClick();
    // "Extrair trecho..." (uMainFormExtract.cpp): opens the extraction dialog, or brings the
    // open one to the front; it lives beside the window, recording goes on.
    void BtnExtractClick();
    TZORExtractDialog* ExtractDialog() const;
    TZORUpdateFlow* UpdateFlow() { return FSession ? &FSession->Updates() : nullptr; }
    // IZORUpdateView
    void SetCheckUpdatesEnabled(bool Enabled) override;
    void CloseMainWindow() override;

    // IZORMainView
    void ShowConfigInControls() override;
    void UpdateControlStates() override;
    void RefreshStatusDisplay() override;
    void RefreshLevelMeters() override;
    void AudioListsChanged() override;
    void ShowMainPage() override;
    void AudioTestChanged(bool Running) override;
    void StartRefreshTimer() override;

protected:
    bool event(QEvent* Event) override;
    void changeEvent(QEvent* Event) override;
    void showEvent(QShowEvent* Event) override;
    void hideEvent(QHideEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;

private:
    void ConnectControls();
    void FollowVisibility();
    // The window's own messages (the session routes the rest): restore, tray, page lock.
    void HandleWindowMessage(const TZORWindowMessageEvent& Message);
    void WMTrayCommand(uintptr_t Command);
    void WMTabLocked();
    // The page lock: false (and one notice queued) for a page other than "Principal" while
    // recording or waiting for the device.
    bool PageControlPageChanging(int NewPage);
    void PageControlChange(int Page);
    void CmbDeviceChange(int Item);
    void CmbInputChange(int Item);
    // Settings and retention (uMainFormSettings.cpp).
    void ConnectSettingsControls();
    void BtnSaveConfigClick();
    void EdtFolderButtonClick(int Index);
    void BtnOpenFolderClick(int Tag);

    // What the panels and meters showed last, so that a tick that reads the same values
    // touches no widget and allocates nothing.
    struct TPanelKey {
        int32_t State, Elapsed, Target, Bitrate, Split;
        bool Waiting, Enabled;
        bool operator==(const TPanelKey&) const = default;
    };
    struct TLevelKey {
        bool Test, Recording;
        long TenthsLeft, TenthsRight;
        bool operator==(const TLevelKey&) const = default;
    };
    // The lines under a panel's counter: what they were drawn from.
    struct TNoteKey {
        int32_t State;
        bool Waiting, Busy, WaitingFirst, Enabled;
        uint64_t Facts, Disks, Problem;
        bool operator==(const TNoteKey&) const = default;
    };
    struct TDeviceKey {
        int32_t Device, Input;
        bool Recording, Waiting, WaitingFirst;
        std::time_t LostAt;
        uint64_t Lists;
        bool operator==(const TDeviceKey&) const = default;
    };
    void RefreshPanelNotes(size_t Slot, int32_t State);
    // The meter group's alert and device lines.
    void RefreshMeterNotes();

    std::string FAppDir;
    std::string FExePath;
    TZORPcmRouter& FRouter;
    std::unique_ptr<TZORAppDialogs> FOwnDialogs;
    IZORDialogs* FDialogs = nullptr;
    TZORMainControls FCtl;
    TZORSessionOptions FSessionOptions;
    std::unique_ptr<TZORAppSession> FSession;
    TZORController* FController = nullptr; // the session's, null before InitializeController
    std::unique_ptr<TZORFindableWindow> FFindable;
    uint32_t FRestoreWindowMsg = 0;
    int FCurrentPage = kPagePrincipal;
    bool FTabLockedMsgQueued = false;
    bool FEndSessionDone = false;
    bool FHideRequested = false; // HideToTray ran (read after InitializeController)
    bool FRefreshWanted = false;
    std::array<std::optional<TPanelKey>, 3> FPanelShown;
    std::optional<TLevelKey> FLevelShown;
    TZORPrincipalFacts FFacts; // fed by the session's module events
    std::array<std::optional<TNoteKey>, 3> FNoteShown;
    std::string FProblemShown; // the controller's start problem the notes were drawn with
    uint64_t FProblemGeneration = 0;
    std::optional<int64_t> FAlertShown; // seconds of low level shown; -1: no alert
    std::optional<TDeviceKey> FDeviceShown;
    uint64_t FListsGeneration = 0; // the device lists or the settings were shown anew
    bool FLiveLabelsFrozen = false;
    QPointer<TZORExtractDialog> FExtractDialog;
    TZORWindowRegistration FRegistration{this}; // last: unregisters before the rest goes
};
