// The PCM router; see uPcmRouter.h. The callback is on the real-time capture path: it reads
// three atomics and calls at most three module functions with the block it was given.
#include "uPcmRouter.h"

// Hands captured PCM blocks to the bound module functions, as flags set by the main thread allow.
// Bind publishes the function pointers and attaches the router to the modules, Unbind clears them,
// and the capture thread reads flags and pointers with acquire loads instead of a lock.
// Destruction detaches only while FBoundTo is set, which Unbind resets.
TZORPcmRouter::~TZORPcmRouter()
{
    if (FBoundTo)
        FBoundTo->AttachPcmRouter(nullptr);
}

void TZORPcmRouter::Bind(TZORModules& Modules)
{
    if (FBoundTo && FBoundTo != &Modules)
        FBoundTo->AttachPcmRouter(nullptr);
    RecPushPcm.store(Modules.RecPushPcm, std::memory_order_release);
    DetProcessPcm.store(Modules.DetProcessPcm, std::memory_order_release);
    LoudPushPcm.store(Modules.LoudPushPcm, std::memory_order_release);
    LoudRecorderEvent.store(Modules.LoudRecorderEvent, std::memory_order_release);
    FBoundTo = &Modules;
    Modules.AttachPcmRouter(this);
}

void TZORPcmRouter::Unbind()
{
    RecPushPcm.store(nullptr, std::memory_order_release);
    DetProcessPcm.store(nullptr, std::memory_order_release);
    LoudPushPcm.store(nullptr, std::memory_order_release);
    LoudRecorderEvent.store(nullptr, std::memory_order_release);
    FBoundTo = nullptr;
}

void PcmRouterCallback(const void* Data, uint32_t ByteLen, uint16_t SampleRate, uint16_t Channels,
                       uint16_t BitsPerSample, void* UserData)
{
    if (UserData == nullptr)
        return;
    const auto& router = *static_cast<const TZORPcmRouter*>(UserData);
    if (router.Recording.load(std::memory_order_acquire)) {
        // The pointer is loaded once into a local, so an Unbind between the test and the call
        // cannot make the call go through null.
        if (const TRecPushPcmFn push = router.RecPushPcm.load(std::memory_order_acquire))
            push(Data, ByteLen);
        if (const TLoudPushPcmFn measure = router.LoudPushPcm.load(std::memory_order_acquire))
            measure(Data, ByteLen);
    }
    // The detector does not depend on Recording: with DetectorOn set and AudioTest clear it gets
    // blocks even while nothing is recorded.
    if (router.DetectorOn.load(std::memory_order_acquire) &&
        !router.AudioTest.load(std::memory_order_acquire))
        if (const TDetProcessPcmFn process = router.DetProcessPcm.load(std::memory_order_acquire))
            process(Data, ByteLen, SampleRate, Channels, BitsPerSample);
}
