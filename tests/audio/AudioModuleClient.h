// Test helpers: the audio module loaded like the main program loads it (the module client of
// tests/support), and recorders of its status events and PCM blocks that tests wait on with
// bounded polling.
#pragma once

#include <dirent.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "uZORErrors.h"
#include "uZORModuleClient.h"

inline std::u16string AudioLibraryFolder()
{
    const std::string folder = std::string(ZOR_TEST_APPDIR) + "/Bibliotecas";
    return std::u16string(folder.begin(), folder.end());
}

inline uint64_t NowMs()
{
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// Polls Condition every 10 ms until it holds or TimeoutMs passed.
template <class Condition>
bool WaitUntil(Condition&& condition, uint64_t TimeoutMs)
{
    const uint64_t end = NowMs() + TimeoutMs;
    while (!condition()) {
        if (NowMs() >= end)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Entries of a /proc/self folder (threads in task, descriptors in fd).
inline int CountProcEntries(const char* Folder)
{
    int n = 0;
    if (DIR* d = opendir(Folder)) {
        while (dirent* e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

// The audio module with the convenience calls its tests share.
class TAudioModule : public TZORModuleClient<TZORAudioExports> {
public:
    TAudioModule() : TZORModuleClient(ZOR_TEST_APPDIR) {}

    int32_t InitializeDefault() { return AudioInitialize(AudioLibraryFolder().c_str()); }

    std::u16string LastErrorText()
    {
        char16_t buf[512];
        AudioGetLastError(buf, 512);
        return buf;
    }
    int32_t LastErrorCode() { return AudioGetLastError(nullptr, 0); }

    int32_t State()
    {
        int32_t s = -1;
        AudioGetState(&s);
        return s;
    }

    std::u16string DeviceName(int32_t Index)
    {
        char16_t buf[256] = {};
        ZORBool enabled, isDefault;
        if (AudioGetDeviceInfo(Index, buf, 256, &enabled, &isDefault) != ERR_OK)
            return {};
        return buf;
    }

    // Index of the first device whose name is Name, or -1.
    int32_t FindDevice(const std::u16string& Name)
    {
        int32_t count = 0;
        AudioGetDeviceCount(&count);
        for (int32_t i = 0; i < count; ++i) {
            char16_t buf[256] = {};
            ZORBool enabled, isDefault;
            if (AudioGetDeviceInfo(i, buf, 256, &enabled, &isDefault) == ERR_OK && Name == buf && enabled)
                return i;
        }
        return -1;
    }
};

struct TStatusEvent {
    int32_t Code;
    int32_t Error;
    std::u16string Text;
    uint64_t AtMs;
    std::thread::id Thread;
};

// Collects status events; register with Attach.
class TStatusLog {
public:
    void Attach(TAudioModule& Module) { Module.AudioSetStatusCallback(&TStatusLog::Callback, this); }

    std::vector<TStatusEvent> Events()
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FEvents;
    }
    size_t CountOf(int32_t Code)
    {
        size_t n = 0;
        for (const TStatusEvent& e : Events())
            n += e.Code == Code;
        return n;
    }
    // The first event Code at or after position From, waiting up to TimeoutMs.
    std::optional<TStatusEvent> WaitFor(int32_t Code, uint64_t TimeoutMs, size_t From = 0)
    {
        std::unique_lock<std::mutex> lock(FLock);
        std::optional<TStatusEvent> found;
        FChanged.wait_for(lock, std::chrono::milliseconds(TimeoutMs), [&] {
            for (size_t i = From; i < FEvents.size(); ++i)
                if (FEvents[i].Code == Code) {
                    found = FEvents[i];
                    return true;
                }
            return false;
        });
        return found;
    }
    size_t Size()
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FEvents.size();
    }

private:
    static void Callback(int32_t Code, int32_t Error, const char16_t* Text, void* User)
    {
        auto* self = static_cast<TStatusLog*>(User);
        {
            std::lock_guard<std::mutex> lock(self->FLock);
            self->FEvents.push_back({Code, Error, Text ? Text : u"", NowMs(), std::this_thread::get_id()});
        }
        self->FChanged.notify_all();
    }
    std::mutex FLock;
    std::condition_variable FChanged;
    std::vector<TStatusEvent> FEvents;
};

// Counts PCM blocks: all of them, the all-zero ones, their sizes and format arguments.
class TPcmLog {
public:
    void Attach(TAudioModule& Module) { Module.AudioSetPcmCallback(&TPcmLog::Callback, this); }

    std::atomic<uint64_t> Blocks{0};
    std::atomic<uint64_t> Bytes{0};
    std::atomic<uint64_t> ZeroBlocks{0};
    std::atomic<uint64_t> ZeroBytes{0};
    std::atomic<uint32_t> LargestZeroBlock{0};
    std::atomic<uint64_t> BadFormat{0};
    std::atomic<uint64_t> OddLength{0};

    std::vector<uint32_t> ZeroBlockSizes()
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FZeroSizes;
    }
    // The most recent non-silent block's samples.
    std::vector<int16_t> LastAudio()
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FLastAudio;
    }

    // Called on the capture and watchdog threads; a hook runs inside the callback.
    std::function<void(const void*, uint32_t)> Hook;

private:
    static void Callback(const void* Data, uint32_t Len, uint16_t Rate, uint16_t Channels,
                         uint16_t Bits, void* User)
    {
        auto* self = static_cast<TPcmLog*>(User);
        self->Blocks++;
        self->Bytes += Len;
        if (Rate != ZOR_PCM_SAMPLE_RATE || Channels != ZOR_PCM_CHANNELS || Bits != ZOR_PCM_BITS_PER_SAMPLE)
            self->BadFormat++;
        if (Len % 4 != 0)
            self->OddLength++;
        const auto* p = static_cast<const unsigned char*>(Data);
        bool zero = true;
        for (uint32_t i = 0; i < Len && zero; ++i)
            zero = p[i] == 0;
        if (zero) {
            self->ZeroBlocks++;
            self->ZeroBytes += Len;
            std::lock_guard<std::mutex> lock(self->FLock);
            self->FZeroSizes.push_back(Len);
            if (Len > self->LargestZeroBlock)
                self->LargestZeroBlock = Len;
        } else {
            std::lock_guard<std::mutex> lock(self->FLock);
            self->FLastAudio.assign(static_cast<const int16_t*>(Data),
                                    static_cast<const int16_t*>(Data) + Len / 2);
        }
        if (self->Hook)
            self->Hook(Data, Len);
    }
    std::mutex FLock;
    std::vector<uint32_t> FZeroSizes;
    std::vector<int16_t> FLastAudio;
};
