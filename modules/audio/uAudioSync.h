// The two timing facilities of the audio module: a millisecond tick counter that never
// jumps with the wall clock, and a manual-reset event the watchdog waits on.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

// Milliseconds of CLOCK_MONOTONIC: unaffected by clock changes, so stall gaps stay true.
uint64_t AudioTickCount();

// Stays signalled once set, until Reset; every waiter wakes.
class TManualResetEvent {
public:
    void Set();
    void Reset();
    // Waits up to Milliseconds; true when the event is (or becomes) signalled.
    bool WaitFor(uint32_t Milliseconds);

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    bool FSignalled = false;
};
