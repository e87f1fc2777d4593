// Feeds a pipe source of the test sound server in real time: the server reads the FIFO as
// fast as it is written, so the feeder paces itself by the clock. The signal is a constant
// non-silent level, or zeros while silent; pausing stops the writes, which is a stall (the
// channel stays active, no data arrives).
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "PulseFixture.h"

class TPipeFeeder {
public:
    TPipeFeeder(TPulseFixture& Pulse, std::string Name) : FPulse(Pulse), FName(std::move(Name))
    {
        FThread = std::thread([this] { Run(); });
    }
    ~TPipeFeeder()
    {
        FStop = true;
        FThread.join();
    }
    TPipeFeeder(const TPipeFeeder&) = delete;
    TPipeFeeder& operator=(const TPipeFeeder&) = delete;

    void Pause(bool Paused) { FPaused = Paused; }
    void Silent(bool Silent) { FSilent = Silent; }

private:
    void Run()
    {
        const std::vector<int16_t> loud(44100 * 2, 8192);
        const std::vector<int16_t> silence(44100 * 2, 0);
        const auto start = std::chrono::steady_clock::now();
        uint64_t written = 0;
        while (!FStop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - start)
                                .count();
            const uint64_t due = static_cast<uint64_t>(ms) * 441 / 10;
            if (!FPaused && due > written)
                FPulse.WritePipe(FName, (FSilent ? silence : loud).data(),
                                 std::min<uint64_t>(due - written, 44100));
            written = due;
        }
    }
    TPulseFixture& FPulse;
    const std::string FName;
    std::atomic<bool> FStop{false};
    std::atomic<bool> FPaused{false};
    std::atomic<bool> FSilent{false};
    std::thread FThread;
};
