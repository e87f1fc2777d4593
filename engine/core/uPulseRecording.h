// One recording: a PulseAudio record stream on a named source that never moves to another
// source, its buffer, and (with a callback) the delivery thread that hands blocks to the
// callback. Holes the server reports become silence of the same length.
#pragma once

#include <pulse/pulseaudio.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "uChannels.h"
#include "uRecordRing.h"

class TPulseServer;

class TPulseRecording final : public TChannel, public std::enable_shared_from_this<TPulseRecording> {
public:
    struct TParams {
        std::string Source;      // PulseAudio source name
        uint32_t DeviceIndex = 0;
        uint32_t Freq = 44100;
        uint32_t Chans = 2;
        ZorBassRecordProc* Proc = nullptr;
        void* User = nullptr;
        uint32_t BufferMs = 2000;  // buffer of a recording without callback (with one: 10 s at least)
    };

    // Connects the stream and waits (bounded) until it runs; null with Error set otherwise.
    // Blocks; no lock held by the caller.
    static std::shared_ptr<TPulseRecording> Start(std::shared_ptr<TPulseServer> Server, ZorBassHandle Handle,
                                                  const TParams& Params, int32_t& Error);
    ~TPulseRecording() override;

    uint32_t DeviceIndex() const { return FParams.DeviceIndex; }
    // The fragment the server granted when the stream became ready, in bytes.
    uint32_t FragmentBytes() const { return FFragmentBytes; }
    uint32_t IsActive() override;
    void Stop() override;
    uint32_t GetData(void* Buffer, uint32_t Length) override;

    TPulseRecording(ZorBassHandle Handle, std::shared_ptr<TPulseServer> Server, const TParams& Params);

private:
    static void OnState(pa_stream* Stream, void* User);
    static void OnRead(pa_stream* Stream, size_t Bytes, void* User);

    void Store(const void* Data, size_t Length);  // null Data: silence
    void DeliveryLoop(std::shared_ptr<TPulseRecording> Self);
    void Disconnect();  // takes the loop lock

    const std::shared_ptr<TPulseServer> FServer;
    const TParams FParams;
    const uint32_t FFrameBytes;
    size_t FBlockBytes = 0;
    uint32_t FFragmentBytes = 0;  // set once in Start, before the channel is handed out

    pa_stream* FStream = nullptr;  // loop lock
    std::atomic<bool> FEnded{false};     // the stream failed or terminated, or the callback said stop
    std::atomic<bool> FStopping{false};  // Stop() was called

    std::mutex FRingLock;  // guards FRing
    std::condition_variable FRingCv;
    TRecordRing FRing;

    std::thread FThread;
};
