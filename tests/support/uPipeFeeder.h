// Feeds a pipe source of the test sound server in real time: the server reads the FIFO as
// fast as it is written, so the feeder paces itself by the clock. The signal is a constant
// non-silent level (or, given a frequency, a tone of the same peak, or a given loop of
// frames played over and over), or zeros while silent; pausing stops the writes, which is a
// stall (the channel stays active, no data arrives).
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "PulseFixture.h"

class TPipeFeeder {
public:
    // ToneHz: a whole number of cycles per second, so that one second of it repeats seamlessly;
    // 0 for the constant level.
    TPipeFeeder(TPulseFixture& Pulse, std::string Name, unsigned ToneHz = 0)
        : FPulse(Pulse), FName(std::move(Name)), FToneHz(ToneHz), FLoop(Loud())
    {
        FThread = std::thread([this] { Run(); });
    }
    // Loop: interleaved stereo frames (two values each), played from the start again at its end.
    TPipeFeeder(TPulseFixture& Pulse, std::string Name, std::vector<int16_t> Loop)
        : FPulse(Pulse), FName(std::move(Name)), FToneHz(0), FLoop(std::move(Loop))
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
    static constexpr uint64_t kSecond = 44100;

    std::vector<int16_t> Loud() const
    {
        std::vector<int16_t> frames(kSecond * 2, 8192);
        for (uint64_t i = 0; FToneHz && i < kSecond; ++i)
            frames[2 * i] = frames[2 * i + 1] = static_cast<int16_t>(
                std::lround(8192.0 * std::sin(2.0 * M_PI * FToneHz * static_cast<double>(i) / kSecond)));
        return frames;
    }

    void Run()
    {
        const std::vector<int16_t>& loud = FLoop;
        const uint64_t loopFrames = loud.size() / 2;
        const std::vector<int16_t> silence(loud.size(), 0);
        const auto start = std::chrono::steady_clock::now();
        uint64_t written = 0;
        while (!FStop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - start)
                                .count();
            const uint64_t due = static_cast<uint64_t>(ms) * 441 / 10;
            // The signal goes on where the clock is, so a tone keeps its phase across writes.
            // At most one second per pass, as before: a late pass does not make up more.
            for (uint64_t at = due - std::min(due - written, kSecond); !FPaused && at < due;) {
                const uint64_t offset = at % loopFrames;
                const uint64_t count = std::min(due - at, loopFrames - offset);
                FPulse.WritePipe(FName, (FSilent ? silence : loud).data() + 2 * offset, count);
                at += count;
            }
            written = due;
        }
    }
    TPulseFixture& FPulse;
    const std::string FName;
    const unsigned FToneHz;
    const std::vector<int16_t> FLoop;
    std::atomic<bool> FStop{false};
    std::atomic<bool> FPaused{false};
    std::atomic<bool> FSilent{false};
    std::thread FThread;
};
