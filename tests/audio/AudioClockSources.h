// Sources that keep or break real time, for the audio module's clock tests and benchmark: a
// writer that feeds a pipe source of the test sound server on a schedule (steadily, in
// bursts, with pauses that catch up), with a signal that counts its frames, a log of the
// module's PCM that tells where each counted frame landed in the recording.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AudioModuleClient.h"
#include "PulseFixture.h"
#include "uZORContracts.h"

inline constexpr uint64_t kClockRate = ZOR_PCM_SAMPLE_RATE;

// Frame k of the counting signal: left the low 16 bits of k, right 0x4000 plus the next 14,
// so no frame of it is silent and each says which frame of the air it is.
inline void CountingFrames(int16_t* Out, uint64_t First, size_t Count)
{
    for (size_t i = 0; i < Count; ++i) {
        const uint64_t k = First + i;
        Out[2 * i] = static_cast<int16_t>(static_cast<uint16_t>(k & 0xFFFF));
        Out[2 * i + 1] = static_cast<int16_t>(0x4000 | ((k >> 16) & 0x3FFF));
    }
}

inline bool DecodeCountingFrame(const int16_t* Frame, uint64_t& K)
{
    const auto right = static_cast<uint16_t>(Frame[1]);
    if ((right & 0xC000) != 0x4000)
        return false;
    K = (static_cast<uint64_t>(right & 0x3FFF) << 16) | static_cast<uint16_t>(Frame[0]);
    return true;
}

// When a pipe source gets its audio. Times are from the writer's start, which is frame 0 of
// the air; the air runs on the computer's clock.
struct TWriterSchedule {
    uint64_t PeriodMs = 10;    // hand over what aired since the last time, every PeriodMs
    uint64_t FirstMs = 10;     // the first time
    uint64_t PauseEveryMs = 0; // 0: never pauses; else a pause of PauseMs every PauseEveryMs,
    uint64_t PauseMs = 0;      //   the first PauseEveryMs / 2 in
    bool CatchUp = true;       // after a pause, what aired meanwhile comes at once

    static TWriterSchedule Steady() { return {}; }
    static TWriterSchedule Bursts(uint64_t PeriodMs, uint64_t FirstMs)
    {
        return {PeriodMs, FirstMs, 0, 0, true};
    }
    static TWriterSchedule Pauses(uint64_t EveryMs, uint64_t PauseMs)
    {
        return {10, 10, EveryMs, PauseMs, true};
    }

    bool Paused(uint64_t AtMs) const
    {
        if (PauseEveryMs == 0)
            return false;
        const uint64_t phase = (AtMs + PauseEveryMs / 2) % PauseEveryMs;
        return AtMs >= PauseEveryMs / 2 && phase < PauseMs;
    }
};

// Feeds a pipe source of the fixture with the counting signal on a schedule, on a thread of
// its own, from construction until Stop.
class TClockWriter {
public:
    TClockWriter(TPulseFixture& Pulse, std::string Pipe, TWriterSchedule Schedule)
        : FPulse(Pulse), FPipe(std::move(Pipe)), FSchedule(Schedule), FStart(std::chrono::steady_clock::now())
    {
        FThread = std::thread([this] { Run(); });
    }
    ~TClockWriter() { Stop(); }
    TClockWriter(const TClockWriter&) = delete;
    TClockWriter& operator=(const TClockWriter&) = delete;

    void Stop()
    {
        FStop = true;
        if (FThread.joinable())
            FThread.join();
    }
    // Frames of the air handed over (or, in a pause that does not catch up, passed over).
    uint64_t Written() const { return FWritten.load(); }
    // Milliseconds from the start to the last handover.
    uint64_t LastWriteMs() const { return FLastWriteMs.load(); }
    std::chrono::steady_clock::time_point Started() const { return FStart; }
    bool Failed() const { return FFailed.load(); }

private:
    uint64_t NowMs() const
    {
        return static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - FStart)
                .count());
    }

    void Run()
    {
        std::vector<int16_t> frames;
        uint64_t written = 0;
        for (uint64_t next = FSchedule.FirstMs; !FStop; next += FSchedule.PeriodMs) {
            while (!FStop && NowMs() < next)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (FStop)
                break;
            const uint64_t at = NowMs();
            const uint64_t due = at * kClockRate / 1000;
            if (FSchedule.Paused(at)) {
                if (!FSchedule.CatchUp)
                    written = due;
                continue;
            }
            if (due <= written)
                continue;
            frames.resize(static_cast<size_t>(due - written) * 2);
            CountingFrames(frames.data(), written, static_cast<size_t>(due - written));
            if (!FPulse.WritePipe(FPipe, frames.data(), static_cast<size_t>(due - written)))
                FFailed = true;
            written = due;
            FWritten = written;
            FLastWriteMs = at;
        }
    }

    TPulseFixture& FPulse;
    const std::string FPipe;
    const TWriterSchedule FSchedule;
    const std::chrono::steady_clock::time_point FStart;
    std::atomic<bool> FStop{false};
    std::atomic<bool> FFailed{false};
    std::atomic<uint64_t> FWritten{0};
    std::atomic<uint64_t> FLastWriteMs{0};
    std::thread FThread;
};

// The module's PCM as a recorder would write it, checked against the counting signal: its
// length, the silence in it, and where each counted frame landed (recording position minus
// the frame's number; 0 while the recording keeps the air's time).
class TPositionLog {
public:
    void Attach(TAudioModule& Module) { Module.AudioSetPcmCallback(&TPositionLog::Callback, this); }

    struct TView {
        uint64_t Delivered = 0; // frames handed on: audio and silence
        uint64_t Audio = 0;     // of them counted frames
        uint64_t Silence = 0;   // of them in all-zero blocks (the watchdog's)
        uint64_t SilenceBlocks = 0;
        uint64_t Broken = 0; // blocks with a frame out of sequence or a silent frame
        int64_t MinOffset = 0;
        int64_t MaxOffset = 0;
        uint64_t Misplaced = 0; // counted frames more than 30 ms from where they aired
        uint64_t LastAudio = 0; // the frame number after the last counted frame
        uint64_t Blocks = 0;
    };
    TView View()
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FView;
    }

private:
    static void Callback(const void* Data, uint32_t Length, uint16_t, uint16_t, uint16_t, void* User)
    {
        auto* self = static_cast<TPositionLog*>(User);
        const auto* pcm = static_cast<const int16_t*>(Data);
        const uint32_t frames = Length / 4;
        std::lock_guard<std::mutex> lock(self->FLock);
        TView& v = self->FView;
        ++v.Blocks;
        bool silent = true;
        for (uint32_t i = 0; i < frames * 2 && silent; ++i)
            silent = pcm[i] == 0;
        if (silent) {
            v.Silence += frames;
            v.Delivered += frames;
            ++v.SilenceBlocks;
            return;
        }
        uint64_t first = 0;
        bool ok = DecodeCountingFrame(pcm, first);
        for (uint32_t i = 1; i < frames && ok; ++i) {
            uint64_t k = 0;
            ok = DecodeCountingFrame(pcm + 2 * i, k) && k == first + i;
        }
        if (!ok)
            ++v.Broken;
        const int64_t offset = static_cast<int64_t>(v.Delivered) - static_cast<int64_t>(first);
        v.MinOffset = std::min(v.MinOffset, offset);
        v.MaxOffset = std::max(v.MaxOffset, offset);
        if (std::llabs(offset) > static_cast<int64_t>(kClockRate * 30 / 1000))
            v.Misplaced += frames;
        v.Audio += frames;
        v.Delivered += frames;
        v.LastAudio = first + frames;
    }

    std::mutex FLock;
    TView FView;
};
