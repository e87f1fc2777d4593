// The PCM router: the capture thread hands every block to it, and it passes the same block,
// without copying, locking or allocating, to the recorder (and the loudness record, which
// measures exactly what the recorder gets) while recording and to the detector while it is
// on and no audio test runs. The three flags are written by the main
// thread only. It lives beside the modules and outlives them, because the audio module
// does not wait for a callback in flight when it is unloaded.
#pragma once

#include <atomic>
#include <cstdint>

#include "uModuleLoader.h"

class TZORPcmRouter {
public:
    TZORPcmRouter() = default;
    ~TZORPcmRouter(); // detaches from the modules it was bound to
    TZORPcmRouter(const TZORPcmRouter&) = delete;
    TZORPcmRouter& operator=(const TZORPcmRouter&) = delete;

    // Takes the module entry points it calls (null when not bound); call before the
    // callbacks are installed. Modules' UnloadAll clears them (Unbind) before any library goes.
    void Bind(TZORModules& Modules);
    // From now on no block and no recorder event is passed on.
    void Unbind();

    std::atomic<bool> Recording{false};
    std::atomic<bool> DetectorOn{false};
    std::atomic<bool> AudioTest{false};

    std::atomic<TRecPushPcmFn> RecPushPcm{nullptr};
    std::atomic<TDetProcessPcmFn> DetProcessPcm{nullptr};
    std::atomic<TLoudPushPcmFn> LoudPushPcm{nullptr};
    // The recorder's file events go to the loudness record on the writer's thread, before
    // its stop returns, so a stop's last lines are written by the time recording is idle.
    std::atomic<TLoudRecorderEventFn> LoudRecorderEvent{nullptr};

private:
    TZORModules* FBoundTo = nullptr;
};

// TZORPcmCallback; UserData is the router.
void PcmRouterCallback(const void* Data, uint32_t ByteLen, uint16_t SampleRate, uint16_t Channels,
                       uint16_t BitsPerSample, void* UserData);
