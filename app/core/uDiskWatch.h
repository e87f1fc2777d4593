// Looks at the recorders' folders on a worker thread of its own: which filesystem each is on
// and how much of it is free, posted back to the host as WM_ZOR_DISKSPACE. A folder on a
// network share that stops answering holds up the worker, never the window or the service's
// loop: requests made meanwhile are folded into one, and at the end the worker is waited for
// only briefly and otherwise left to finish by itself (its answer is then dropped).
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "uDiskForecast.h"
#include "uZORContracts.h"

// One folder looked at: stat for its filesystem, statvfs for the space an unprivileged
// writer has. Blocks as long as the filesystem does.
TZORDiskReading LookAtFolder(const std::string& Folder);
using TZORDiskLook = std::function<TZORDiskReading(const std::string& Folder)>;

// The folders of REC 1..3 to look at; an empty one is not looked at (unknown).
using TZORDiskFolders = std::array<std::string, 3>;

// What a look posts.
struct TZORDiskAnswer {
    TZORDiskFolders Folders;
    TZORDiskReadings Readings;
};

class TZORDiskWatch {
public:
    // Window: the handle the answers are posted to. Look: tests give one that blocks or
    // makes up free space.
    explicit TZORDiskWatch(ZORWindowHandle Window, TZORDiskLook Look = LookAtFolder);
    ~TZORDiskWatch(); // Stop()
    TZORDiskWatch(const TZORDiskWatch&) = delete;
    TZORDiskWatch& operator=(const TZORDiskWatch&) = delete;

    // A look at Folders on the worker; returns at once. While a look runs, the newest request
    // waits and replaces any older one still waiting.
    void Request(const TZORDiskFolders& Folders);
    // Ends the worker: a look in progress gets up to StopWaitMs, then the worker is left to
    // end on its own and nothing more is posted. Safe to call twice.
    void Stop(int StopWaitMs = 2000);

private:
    struct TShared;
    static void Run(std::shared_ptr<TShared> Shared);

    std::shared_ptr<TShared> FShared;
    std::thread FThread;
};
