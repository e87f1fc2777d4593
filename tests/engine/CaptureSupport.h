// Helpers for the layer's tests against the private sound server: finding devices by their
// PulseAudio name, a recording callback that keeps what it gets, bounded polling.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "EngineApi.h"
#include "PulseFixture.h"

// Polls Done every 10 ms for at most Timeout.
template <class Pred>
bool WaitFor(Pred Done, std::chrono::milliseconds Timeout)
{
    const auto Until = std::chrono::steady_clock::now() + Timeout;
    while (!Done()) {
        if (std::chrono::steady_clock::now() >= Until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Index of the device whose PulseAudio name is SourceName, or -1.
inline int DeviceOf(const std::string& SourceName)
{
    ZorBassDeviceInfo Info;
    for (uint32_t i = 0; Core().BASS_RecordGetDeviceInfo(i, &Info); ++i)
        if (Info.driver && SourceName == Info.driver)
            return static_cast<int>(i);
    return -1;
}

inline uint32_t DeviceFlags(int Index)
{
    ZorBassDeviceInfo Info;
    return Core().BASS_RecordGetDeviceInfo(static_cast<uint32_t>(Index), &Info) ? Info.flags : 0;
}

inline bool IsEnabled(int Index)
{
    return Index >= 0 && (DeviceFlags(Index) & ZOR_BASS_DEVICE_ENABLED);
}

// What a recording callback received.
struct TCapture {
    std::mutex Lock;
    std::vector<int16_t> Samples;
    std::vector<uint32_t> BlockLengths;
    std::atomic<uint64_t> Calls{0};
    std::atomic<bool> BadLength{false};
    std::atomic<ZorBassHandle> Handle{0};
    std::atomic<uint32_t> DelayMs{0};  // each call takes that long: a slow consumer

    static ZorBassBool Proc(ZorBassHandle Handle, const void* Buffer, uint32_t Length, void* User)
    {
        auto* C = static_cast<TCapture*>(User);
        if (const uint32_t Delay = C->DelayMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(Delay));
        if (Length % 4 != 0 || !Buffer)
            C->BadLength = true;
        {
            std::lock_guard<std::mutex> Guard(C->Lock);
            const auto* S = static_cast<const int16_t*>(Buffer);
            C->Samples.insert(C->Samples.end(), S, S + Length / 2);
            C->BlockLengths.push_back(Length);
        }
        C->Handle = Handle;
        ++C->Calls;
        return 1;
    }

    size_t Frames()
    {
        std::lock_guard<std::mutex> Guard(Lock);
        return Samples.size() / 2;
    }
};

// Opens Device and records from it into Capture; 0 on failure.
inline ZorBassHandle StartRecording(int Device, TCapture& Capture)
{
    const auto& C = Core();
    if (!C.BASS_RecordInit(Device)) {
        ADD_FAILURE() << "BASS_RecordInit(" << Device << "): " << C.BASS_ErrorGetCode();
        return 0;
    }
    const ZorBassHandle H = C.BASS_RecordStart(44100, 2, 0, &TCapture::Proc, &Capture);
    if (!H) {
        ADD_FAILURE() << "BASS_RecordStart: " << C.BASS_ErrorGetCode();
        C.BASS_RecordFree();
    }
    return H;
}

inline void StopRecording(ZorBassHandle H)
{
    EXPECT_TRUE(Core().BASS_ChannelStop(H));
    EXPECT_TRUE(Core().BASS_RecordFree());
}
