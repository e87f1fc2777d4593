// The PCM router; see uPcmRouter.h. The callback is on the real-time capture path: it reads
// three atomics and calls at most three module functions with the block it was given.
#include "uPcmRouter.h"

void TZORPcmRouter::Bind(const TZORModules& Modules)
{
    RecPushPcm = Modules.RecPushPcm;
    DetProcessPcm = Modules.DetProcessPcm;
    LoudPushPcm = Modules.LoudPushPcm;
    LoudRecorderEvent = Modules.LoudRecorderEvent;
}

void PcmRouterCallback(const void* Data, uint32_t ByteLen, uint16_t SampleRate, uint16_t Channels,
                       uint16_t BitsPerSample, void* UserData)
{
    if (UserData == nullptr)
        return;
    const auto& router = *static_cast<const TZORPcmRouter*>(UserData);
    if (router.Recording.load(std::memory_order_acquire)) {
        if (router.RecPushPcm)
            router.RecPushPcm(Data, ByteLen);
        if (router.LoudPushPcm)
            router.LoudPushPcm(Data, ByteLen);
    }
    if (router.DetectorOn.load(std::memory_order_acquire) &&
        !router.AudioTest.load(std::memory_order_acquire) && router.DetProcessPcm)
        router.DetProcessPcm(Data, ByteLen, SampleRate, Channels, BitsPerSample);
}
