// The archive copy of one recorder: a thread of its own (never a capture or writer thread)
// that takes the oldest queued segment, copies it with rclone in a child process at the
// lowest CPU and disk priority, confirms the size the destination then holds, and only then
// removes it from the queue. One copy at a time. A failed copy is tried again after a delay
// that doubles up to a limit; the failure is reported once, and once more when copies work
// again, never per try.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "uArchiveQueue.h"
#include "uZORUniqueFd.h"

// Where one recorder's segments go.
struct TZORArchiveTarget {
    size_t Slot = 0;           // 0..2
    std::string Folder;        // the recorder's folder (normalized)
    std::string Destination;   // the rclone destination ("Replicar")
    std::string RcloneConfig;  // the config file given to rclone; empty: rclone's own

    bool operator==(const TZORArchiveTarget&) const = default;
};

// The waits of the archive; tests shorten them.
struct TZORArchiveTiming {
    std::chrono::milliseconds FirstRetry{std::chrono::seconds(15)};
    std::chrono::milliseconds MaxRetry{std::chrono::minutes(10)};
    std::chrono::milliseconds CopyLimit{std::chrono::hours(1)}; // one rclone run at most
};

// What a worker tells the main thread; Text is the history line.
struct TZORArchiveNotice {
    enum class TKind { Failing, Recovered, Missing, QueueNotSaved, QueueSavedAgain };
    size_t Slot = 0;
    TKind Kind = TKind::Failing;
    std::string Text;
};

class TZORArchiveWorker {
public:
    using TPost = std::function<void(TZORArchiveNotice)>;

    // Starts the thread at once; Post is called on it.
    TZORArchiveWorker(TZORArchiveTarget Target, std::shared_ptr<TZORArchiveQueue> Queue, TPost Post,
                      TZORArchiveTiming Timing);
    ~TZORArchiveWorker(); // Stop()
    TZORArchiveWorker(const TZORArchiveWorker&) = delete;
    TZORArchiveWorker& operator=(const TZORArchiveWorker&) = delete;

    // Something was queued: an idle worker copies it now (a worker waiting to retry keeps
    // its delay).
    void Wake();
    // Ends a copy in progress (its segment stays queued) and the thread. Safe to call twice.
    void Stop();

    const TZORArchiveTarget& Target() const { return FTarget; }
    const std::shared_ptr<TZORArchiveQueue>& Queue() const { return FQueue; }
    // Unix time of the last confirmed copy; 0 before the first.
    double LastSuccessUnix() const { return FLastSuccess.load(); }
    // True between a failed copy and the next confirmed one.
    bool Failing() const { return FFailing.load(); }

private:
    enum class TOutcome { Copied, Gone, Failed, Stopped };
    void Run();
    TOutcome CopyOne(const std::string& Name, std::string& Why);
    void NoteSave(const TZORArchiveQueue::TSaveResult& Save);

    const TZORArchiveTarget FTarget;
    const std::shared_ptr<TZORArchiveQueue> FQueue;
    const TPost FPost;
    const TZORArchiveTiming FTiming;
    std::atomic<double> FLastSuccess{0};
    std::atomic<bool> FFailing{false};

    std::mutex FLock;
    std::condition_variable FWake;
    bool FStopRequested = false;
    bool FWoken = false;
    TZORUniqueFd FCancelRead; // readable once Stop was asked: ends the rclone run
    TZORUniqueFd FCancelWrite;
    std::thread FThread;
};

// The history texts of the worker's notices (also used by the tests).
std::string ArchiveFailingLine(size_t Slot, const std::string& Destination, const std::string& Why, size_t Queued);
std::string ArchiveRecoveredLine(size_t Slot, const std::string& Destination, size_t Queued);
std::string ArchiveQueueSaveLine(size_t Slot, const std::string& Folder, int Err);
