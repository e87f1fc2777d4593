// Archive replication of the main program, without widgets: for every active recorder with
// a "Replicar" destination, its queue and its copy worker. The main thread applies the
// settings, queues each segment the recorder closes, looks once at the folder after each
// start (the first time at everything in it, later at what a kill may have left unqueued)
// and logs what the workers post back; the workers copy. Both hosts run one.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "uArchiveWorker.h"
#include "uConfigManager.h"
#include "uZORContracts.h"

// What the archive says: history lines, and the notification of a failure and of its end.
struct TZORArchiveOutput {
    std::function<void(const std::string& Line)> Log;
    std::function<void(const std::string& Text, bool Warning)> Notify;
};

// The targets of a configuration: one per active recorder with a valid destination (an
// invalid one was reported by the settings and copies nothing).
std::array<std::optional<TZORArchiveTarget>, 3> ArchiveTargetsFor(const TZORAppConfig& Config,
                                                                   const std::string& AppDir);

class TZORArchive {
public:
    // Window: where the workers post their notices (WM_ZOR_ARCHIVEEVENT).
    TZORArchive(ZORWindowHandle Window, std::string AppDir, TZORArchiveOutput Output,
                TZORArchiveTiming Timing = {});
    ~TZORArchive(); // Stop()
    TZORArchive(const TZORArchive&) = delete;
    TZORArchive& operator=(const TZORArchive&) = delete;

    // Starts, keeps or replaces each recorder's worker for Config. Main thread.
    void Apply(const TZORAppConfig& Config);
    // A recorder event the controller handled: ZOR_REC_EVENT_FILE_CREATED (Path the new file)
    // or ZOR_REC_EVENT_FILE_CLOSED (Path the closed file); others are ignored. Main thread.
    void RecorderEvent(size_t Slot, int32_t EventCode, const std::string& Path);
    // A worker's notice arrived on the main thread.
    void Handle(const TZORArchiveNotice& Notice);
    // Ends every copy in progress (segments stay queued) and the workers. Safe to call twice.
    void Stop();

    // Queued segments of every recorder, and the time of the last confirmed copy (Unix, 0
    // before the first); for the metrics.
    int64_t BacklogFiles() const;
    double LastSuccessUnix() const;

private:
    struct TSlot;
    void StartSlot(size_t Slot, const TZORArchiveTarget& Target);
    void NoteSave(size_t Slot, const TZORArchiveQueue::TSaveResult& Save);

    ZORWindowHandle FWindow;
    std::string FAppDir;
    TZORArchiveOutput FOutput;
    TZORArchiveTiming FTiming;
    std::array<std::unique_ptr<TSlot>, 3> FSlots;
    bool FStopped = false;
};
