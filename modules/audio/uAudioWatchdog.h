// TAudioWatchdogThread: the audio module's watchdog, running from initialisation to
// shutdown. While a capture runs it checks several times a second that the capture is
// alive and fills a stall with digital silence for the time that really passed (the frame
// account of uAudioFrameAccount), so that recordings stay continuous and on the clock; when
// the device is gone it stops the capture, reports the loss, and then probes until the same
// device is back and reports that.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "uAudioSync.h"
#include "zor_bass.h"

class TAudioWatchdogThread {
public:
    // Starts the thread at once; StopEvent must outlive it.
    explicit TAudioWatchdogThread(TManualResetEvent& StopEvent);
    // Terminates and joins.
    ~TAudioWatchdogThread();
    TAudioWatchdogThread(const TAudioWatchdogThread&) = delete;
    TAudioWatchdogThread& operator=(const TAudioWatchdogThread&) = delete;

    void Terminate() { FTerminated.store(true); }
    void WaitFor();

private:
    bool Terminated() const { return FTerminated.load(); }
    void Execute();
    void CheckCapture(ZorBassHandle Handle, int32_t DeviceIndex);
    void ProbeLostDevice();

    TManualResetEvent& FStopEvent;
    std::atomic<bool> FTerminated{false};
    std::thread FThread;
};
