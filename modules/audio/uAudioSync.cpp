// Tick counter and manual-reset event on POSIX clocks and the standard library.
#include "uAudioSync.h"

#include <chrono>
#include <ctime>

uint64_t AudioTickCount()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

void TManualResetEvent::Set()
{
    {
        std::lock_guard<std::mutex> lock(FLock);
        FSignalled = true;
    }
    FChanged.notify_all();
}

void TManualResetEvent::Reset()
{
    std::lock_guard<std::mutex> lock(FLock);
    FSignalled = false;
}

bool TManualResetEvent::WaitFor(uint32_t Milliseconds)
{
    std::unique_lock<std::mutex> lock(FLock);
    // steady_clock, so a change of the wall clock neither shortens nor stretches the wait.
    return FChanged.wait_for(lock, std::chrono::milliseconds(Milliseconds),
                             [this] { return FSignalled; });
}
