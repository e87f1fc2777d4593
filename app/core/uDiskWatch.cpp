// The folders' worker; see uDiskWatch.h.
#include "uDiskWatch.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <chrono>
#include <optional>

#include "uAppWindowMessages.h"
#include "uZORWindowMessages.h"

TZORDiskReading LookAtFolder(const std::string& Folder)
{
    TZORDiskReading r;
    struct stat st {};
    struct statvfs vfs {};
    if (::stat(Folder.c_str(), &st) != 0 || ::statvfs(Folder.c_str(), &vfs) != 0) {
        r.Errno = errno;
        return r;
    }
    r.Known = true;
    r.Filesystem = static_cast<uint64_t>(st.st_dev);
    r.FreeBytes = static_cast<uint64_t>(vfs.f_bavail) * static_cast<uint64_t>(vfs.f_frsize);
    return r;
}

// What the owner and the worker share; the worker keeps it alive when it is left behind.
struct TZORDiskWatch::TShared {
    ZORWindowHandle Window = 0;
    TZORDiskLook Look;
    std::mutex Lock;
    std::condition_variable Changed;
    std::optional<TZORDiskFolders> Waiting;
    bool Stopping = false;
    bool Ended = false; // the worker left its loop
};

TZORDiskWatch::TZORDiskWatch(ZORWindowHandle Window, TZORDiskLook Look) : FShared(std::make_shared<TShared>())
{
    FShared->Window = Window;
    FShared->Look = std::move(Look);
    FThread = std::thread(Run, FShared);
}

TZORDiskWatch::~TZORDiskWatch()
{
    Stop();
}

void TZORDiskWatch::Request(const TZORDiskFolders& Folders)
{
    {
        std::lock_guard<std::mutex> lock(FShared->Lock);
        if (FShared->Stopping)
            return;
        FShared->Waiting = Folders;
    }
    FShared->Changed.notify_all();
}

void TZORDiskWatch::Stop(int StopWaitMs)
{
    if (!FThread.joinable())
        return;
    std::unique_lock<std::mutex> lock(FShared->Lock);
    FShared->Stopping = true;
    FShared->Changed.notify_all();
    const bool ended = FShared->Changed.wait_for(lock, std::chrono::milliseconds(StopWaitMs),
                                                 [this] { return FShared->Ended; });
    lock.unlock();
    if (ended)
        FThread.join();
    else
        FThread.detach(); // inside a look that does not return: it ends when the look does
}

void TZORDiskWatch::Run(std::shared_ptr<TShared> Shared)
{
    std::unique_lock<std::mutex> lock(Shared->Lock);
    for (;;) {
        Shared->Changed.wait(lock, [&] { return Shared->Stopping || Shared->Waiting.has_value(); });
        if (Shared->Stopping)
            break;
        auto answer = std::make_unique<TZORDiskAnswer>();
        answer->Folders = *Shared->Waiting;
        Shared->Waiting.reset();
        bool stopping = false;
        for (size_t i = 0; i < answer->Folders.size() && !stopping; ++i) {
            if (answer->Folders[i].empty())
                continue;
            lock.unlock();
            answer->Readings[i] = Shared->Look(answer->Folders[i]);
            lock.lock();
            stopping = Shared->Stopping; // the end came during a look: no more of them
        }
        if (stopping)
            break;
        // A host that is gone drops the answer (the registry of live windows).
        ZORPostWindowPayload(Shared->Window, WM_ZOR_DISKSPACE, std::move(answer));
    }
    Shared->Ended = true;
    Shared->Changed.notify_all();
}
