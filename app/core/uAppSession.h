// One session of the program, the same for the window and the service: it owns the
// controller, the retention runs and their schedule, the update flow, the tasks that recur
// while the session runs and the routing of the posted messages that reach the host. The
// window and the service are hosts: each registers the object the messages are posted to,
// hands every posted message to Dispatch first and keeps only what is its own (tray, page
// lock, restore for the window; exit codes and SIGHUP for the service). No widget here.
//
// Later work hooks in here once for both modes: a check that recurs (AddPeriodicTask) or
// that follows what the modules report (AddModuleEventObserver). The metrics port and the
// archive copies (TZORStationServices) hook in this way.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "uArchiveWorker.h"
#include "uController.h"
#include "uDiskMonitor.h"
#include "uModuleEvent.h"
#include "uRetentionRun.h"
#include "uUpdateFlow.h"

class TZORStationServices;

class QObject;
class QTimer;
class TZORWindowMessageEvent;

// The recurring cleanup: one minute after the start, then hourly (tests shorten both).
inline constexpr std::chrono::milliseconds kRetentionFirstRun{60 * 1000};
inline constexpr std::chrono::milliseconds kRetentionEvery{60 * 60 * 1000};

// The history's last line at the end of the desktop session, and when the service is stopped.
inline constexpr char kSessionEndLine[] = "Software encerrado (fim da sessão).";
inline constexpr char kServiceStoppedLine[] = "Software encerrado (serviço parado).";

struct TZORSessionOptions {
    // The service records at once, whatever the settings say about the automatic start (and
    // a refused copy's line names it as the copy that runs).
    bool RecordAlways = false;
    // While the start waits for the sound server: how often the devices are listed again,
    // and how long the configured device may take to appear after another one did.
    std::chrono::milliseconds DeviceWaitEvery{1000};
    std::chrono::milliseconds ConfiguredDeviceGrace{10000};
    std::chrono::milliseconds RetentionFirst = kRetentionFirstRun;
    std::chrono::milliseconds RetentionEvery = kRetentionEvery;
    // The archive's retry waits (tests shorten them).
    TZORArchiveTiming Archive;
    // The disks' look: how often, and how a folder is looked at (tests make up free space).
    std::chrono::milliseconds DiskCheckFirst = kDiskCheckFirst;
    std::chrono::milliseconds DiskCheckEvery = kDiskCheckEvery;
    TZORDiskLook DiskLook = LookAtFolder;
};

class TZORAppSession {
public:
    // Host: the object Window (its registry handle) names; messages posted to Window arrive
    // in Host's event handler, which passes them to Dispatch. Everything given outlives the
    // session. The session sets MainFormHandle to Window and clears it when it goes.
    TZORAppSession(TZORModules& Modules, TZORPcmRouter& Router, IZORDialogs& Dialogs, IZORMainView& View,
                   IZORUpdateView& UpdateView, TZORAppPaths Paths, QObject& Host, ZORWindowHandle Window,
                   TZORSessionOptions Options = {});
    ~TZORAppSession(); // Close(), then the update workers get their short wait
    TZORAppSession(const TZORAppSession&) = delete;
    TZORAppSession& operator=(const TZORAppSession&) = delete;

    // The start-up sequence (TZORController::InitializeController); with RecordAlways the
    // recordings start even without the automatic start. When the sequence went through
    // (modules initialised), no end came during a start-up box and, with RecordAlways,
    // recordings run, the tail follows: the recurring tasks begin and the start-up update
    // check is made when configured. True when the tail ran.
    bool Start(uint32_t RestoreMsg, bool StartedByWindows);
    // True once the tail ran (the session is up).
    bool Running() const { return FRunning; }

    // Routes a posted message: retention results, update results, module events (the
    // module-event observers follow the controller) and a refused copy's line for the history. False for any
    // other message, which the host handles itself.
    bool Dispatch(const TZORWindowMessageEvent& Message);

    // The end of the session (signals, the session manager, a stopped service): stops the
    // recordings without asking, handles the messages already posted (the recorders' last
    // file lines) and logs Line (TZORController::EndSession). Every end of the host (its
    // close, an update) hands those messages in the same way before its last line.
    void EndSession(const std::string& Line);
    // The host closes: no task runs any more, a retention run is stopped and waited for and
    // its lines dropped, the update flow handles no result any more. Safe to call twice.
    void Close();

    // A task that recurs while the session runs: first First after the tail (or after the
    // call, when the session already runs), then every Every, never after Close. The tasks
    // run on the main thread in the order they were added; a slow one delays the others.
    void AddPeriodicTask(std::string Name, std::chrono::milliseconds First, std::chrono::milliseconds Every,
                         std::function<void()> Task);
    // Called for every module event once the controller handled it, in the order added.
    void AddModuleEventObserver(std::function<void(const TZORModuleEvent&)> Observer);

    // Retention: a run now unless one is busy (the timer and a save); its lines come back
    // as a posted message and go to the history.
    void RunRetentionCleanup();
    bool RetentionBusy() const { return FRetention.Busy(); }
    // The recurring cleanup's timer: null until the session runs. A new first delay set
    // while the first run is pending moves it; the later runs keep their period.
    QTimer* RetentionTimer() const;
    void SetRetentionFirstDelay(std::chrono::milliseconds First);

    TZORController& Controller() { return FController; }
    const TZORController& Controller() const { return FController; }
    TZORUpdateFlow& Updates() { return FUpdates; }
    // The recorders' disks: free space, how long it lasts, the warnings.
    const TZORDiskMonitor& Disks() const { return *FDisks; }

private:
    struct TTask;
    void StartTask(TTask& Task);
    TTask* FindTask(const std::string& Name) const;

    TZORController FController;
    QObject& FHost;
    ZORWindowHandle FWindow;
    TZORSessionOptions FOptions;
    TZORRetentionRun FRetention;
    TZORUpdateFlow FUpdates;
    std::unique_ptr<TZORStationServices> FStation; // metrics and archive copies
    std::unique_ptr<TZORDiskMonitor> FDisks;
    std::vector<std::unique_ptr<TTask>> FTasks;
    std::vector<std::function<void(const TZORModuleEvent&)>> FObservers;
    bool FRunning = false;
    bool FClosed = false;
    const uint32_t FRefusedServiceMsg;
    const uint32_t FRefusedWindowMsg;
};
