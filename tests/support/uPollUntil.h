// Bounded polling for tests: waits until a condition holds, looking every few milliseconds,
// and gives up after a time-out (never a fixed sleep where a condition can be asked).
#pragma once

#include <chrono>
#include <functional>
#include <thread>

// True as soon as Pred() is; false when it still is not after TimeoutMs.
inline bool PollUntil(const std::function<bool()>& Pred, int TimeoutMs = 30000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    while (!Pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}
