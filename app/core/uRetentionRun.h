// Retention runs of the main program, without widgets: the jobs of a configuration (one per
// recorder with a retention and a folder, enabled or not), one worker thread at a time that
// cleans their folders and posts the history lines back to the window as an owned payload,
// and the stop at exit. The window's timer and the settings save start runs; the lines are
// logged on the main thread when the result arrives, and only then is the run over.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "uConfigManager.h"
#include "uRetentionCleaner.h"
#include "uZORContracts.h"

// One recorder's job: its number 1..3, its folder as configured (not trimmed), its days, and
// whether its segments are archived (Replicar set): then what the archive still waits for stays.
struct TRetJob {
    int32_t SlotNo = 0;
    std::string Folder;
    int32_t Days = 0;
    bool KeepForArchive = false;

    bool operator==(const TRetJob&) const = default;
};

// REC 1, REC 2, REC 3 in this order, each with RetentionDays > 0 and a folder that is not
// blank; whether the recorder is enabled does not matter. A job keeps what the archive waits
// for when its Replicar is a destination the settings accept.
std::vector<TRetJob> RetentionJobsFor(const TZORAppConfig& Config);

// The cleanup of one folder (CleanupRetentionFolder; tests give one that fails).
using TRetentionCleanupFn = bool (*)(const std::string& Folder, int32_t RetentionDays,
                                     TRetentionResult& Result, TLocalDateTime NowValue,
                                     const std::atomic<bool>* StopRequested, const TRetentionKeepFn& Keep);

// Runs the jobs in order, each with the local time at its start, and returns the history
// lines: one per folder where something was deleted or failed, one per folder where due
// recordings were kept for the archive, one error line per job that threw (the next job still
// runs). Stops before the next job once StopRequested is set.
std::vector<std::string> RunRetentionJobs(const std::vector<TRetJob>& Jobs,
                                          const std::atomic<bool>* StopRequested,
                                          TRetentionCleanupFn Cleanup = CleanupRetentionFolder);

// The record a finished run posts to the window with WM_ZOR_RETENTIONDONE.
struct TZORRetentionDone {
    std::vector<std::string> Lines;
};

// The retention state of one window. Main thread only, except the worker it starts.
class TZORRetentionRun {
public:
    // Window: the handle the result is posted to; a window gone by then drops it.
    explicit TZORRetentionRun(ZORWindowHandle Window);
    ~TZORRetentionRun(); // Stop()
    TZORRetentionRun(const TZORRetentionRun&) = delete;
    TZORRetentionRun& operator=(const TZORRetentionRun&) = delete;

    // Starts a run over Config's jobs on a new worker that owns their copy; false (nothing
    // started) while a run is busy, when there is no job, after Stop, or when no thread
    // could be made.
    bool Start(const TZORAppConfig& Config);
    // The result message of the run arrived: Log gets every line in order, then the run is
    // over. Nothing is logged after Stop.
    void Finish(const TZORRetentionDone& Result, const std::function<void(const std::string&)>& Log);
    // True from a start until its result was logged.
    bool Busy() const { return FBusy; }
    // Asks the worker to stop before its next file and waits for it; its lines are never
    // logged and no run starts any more. Safe to call twice.
    void Stop();

private:
    void JoinWorker();

    ZORWindowHandle FWindow;
    bool FBusy = false;
    bool FStopped = false;
    std::atomic<bool> FStopRequested{false};
    std::thread FWorker;
};
