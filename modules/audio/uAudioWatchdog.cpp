// The audio module's watchdog thread and the end of its reconnect wait.
#include "uAudioWatchdog.h"

#include <vector>

#include "uAudioNames.h"
#include "uAudioState.h"

namespace {

// One pass every 400 ms; a lost device is probed every 400 + 1100 ms. With no capture and
// no lost device there is nothing to watch: a pass every 2 s then, so an idle program stays
// asleep (a capture started meanwhile is first checked at most 2 s late; the frame account
// makes up any stall of that time at that pass).
constexpr uint32_t kWatchdogPassMs = 400;
constexpr uint32_t kIdlePassMs = 2000;
constexpr uint32_t kProbeExtraWaitMs = 1100;

// Delivers the silence the frame account finds due (a stall's deficit, at most 2000 ms at
// once) like captured audio, so recordings keep following the clock through a stall; the
// meters drop with it, and in test mode only they do.
void InsertDueSilence()
{
    uint32_t frames;
    TZORPcmCallback callback;
    void* user;
    bool testMode;
    {
        std::lock_guard<std::mutex> lock(GAudio->LevelsLock);
        frames = GAudio->Account.Pass(AudioTickCount());
        if (frames == 0)
            return;
        GAudio->Levels = kIdleAudioLevels;
        callback = GAudio->PcmCallback;
        user = GAudio->PcmUserData;
        testMode = GAudio->TestMode;
    }
    if (testMode || !callback)
        return;
    const std::vector<uint8_t> block(static_cast<size_t>(frames) * kBytesPerFrame, 0);
    callback(block.data(), static_cast<uint32_t>(block.size()), ZOR_PCM_SAMPLE_RATE, ZOR_PCM_CHANNELS,
             ZOR_PCM_BITS_PER_SAMPLE, user);
}

// The device to reopen after a loss: the first enabled device with the stored name (ASCII
// case ignored), else the stored index if that device is enabled, else -1.
int32_t FindLostDevice(const TBassCoreApi& Core, const std::u16string& Name, int32_t Index)
{
    int32_t byIndex = -1;
    ZorBassDeviceInfo info{};
    for (uint32_t i = 0; Core.BASS_RecordGetDeviceInfo(i, &info); ++i) {
        if ((info.flags & ZOR_BASS_DEVICE_ENABLED) == 0)
            continue;
        if (!Name.empty() && SameDeviceName(DecodeDeviceName(info.name), Name))
            return static_cast<int32_t>(i);
        if (static_cast<int32_t>(i) == Index)
            byIndex = Index;
    }
    return byIndex;
}

} // namespace

TAudioWatchdogThread::TAudioWatchdogThread(TManualResetEvent& StopEvent)
    : FStopEvent(StopEvent), FThread([this] { Execute(); })
{
}

TAudioWatchdogThread::~TAudioWatchdogThread()
{
    Terminate();
    WaitFor();
}

void TAudioWatchdogThread::WaitFor()
{
    if (FThread.joinable())
        FThread.join();
}

void TAudioWatchdogThread::Execute()
{
    bool idle = false;
    while (!Terminated()) {
        if (FStopEvent.WaitFor(idle ? kIdlePassMs : kWatchdogPassMs) || Terminated())
            return;
        try {
            int32_t state;
            int32_t deviceIndex;
            ZorBassHandle handle;
            {
                // Handle and device index from one moment, so a stop and a start on
                // another device in between cannot pair the new capture with the old device.
                std::lock_guard<std::mutex> lock(GAudio->StateLock);
                state = GAudio->CaptureState.load();
                deviceIndex = GAudio->CurrentDeviceIndex;
                handle = GAudio->CaptureHandle.load();
            }
            idle = !IsCapturing(state) && state != ZOR_AUDIO_STATE_LOST;
            if (IsCapturing(state)) {
                CheckCapture(handle, deviceIndex);
            } else if (state == ZOR_AUDIO_STATE_LOST) {
                if (FStopEvent.WaitFor(kProbeExtraWaitMs) || Terminated())
                    return;
                ProbeLostDevice();
            }
        } catch (...) {
            // Out of memory for a silence block or a failing lock: skip this pass, the
            // next one checks again; the watchdog must outlive any single failure.
        }
    }
}

void TAudioWatchdogThread::CheckCapture(ZorBassHandle Handle, int32_t DeviceIndex)
{
    TAudioModuleState& s = *GAudio;
    ZorBassDeviceInfo info{};
    const bool alive = Handle != 0 && s.Core.BASS_ChannelIsActive(Handle) == ZOR_BASS_ACTIVE_PLAYING &&
                       DeviceIndex >= 0 &&
                       s.Core.BASS_RecordGetDeviceInfo(static_cast<uint32_t>(DeviceIndex), &info) &&
                       (info.flags & ZOR_BASS_DEVICE_ENABLED) != 0;
    if (alive) {
        InsertDueSilence();
        return;
    }

    int32_t event = 0;
    {
        std::lock_guard<std::mutex> lock(s.StateLock);
        // Only the capture that was checked: a stop, or a stop and a new start, in between
        // leaves nothing to do.
        if (IsCapturing(s.CaptureState.load()) && s.CaptureHandle.load() == Handle) {
            StopCaptureLocked();
            const bool testMode = s.TestMode;
            s.CaptureState.store(testMode ? ZOR_AUDIO_STATE_IDLE : ZOR_AUDIO_STATE_LOST);
            event = testMode ? ZOR_AUDIO_EVENT_LOST_IN_TEST : ZOR_AUDIO_EVENT_LOST;
        }
    }
    if (event == ZOR_AUDIO_EVENT_LOST)
        RaiseStatusEvent(ZOR_AUDIO_EVENT_LOST, ERR_AUDIO_DEVICE_LOST, u"Dispositivo de áudio desconectado.");
    else if (event == ZOR_AUDIO_EVENT_LOST_IN_TEST)
        RaiseStatusEvent(ZOR_AUDIO_EVENT_LOST_IN_TEST, ERR_AUDIO_DEVICE_LOST,
                         u"Dispositivo de áudio desconectado durante o teste.");
}

void TAudioWatchdogThread::ProbeLostDevice()
{
    TAudioModuleState& s = *GAudio;
    int32_t found = -1;
    {
        std::lock_guard<std::mutex> lock(s.StateLock);
        if (s.CaptureState.load() != ZOR_AUDIO_STATE_LOST)
            return;
        const int32_t index = FindLostDevice(s.Core, s.CurrentDeviceName, s.CurrentDeviceIndex);
        // Found means it can be opened too; a device that refuses keeps us waiting.
        if (index >= 0 && s.Core.BASS_RecordInit(index)) {
            s.Core.BASS_RecordFree();
            s.CurrentDeviceIndex = index;
            s.CaptureState.store(ZOR_AUDIO_STATE_IDLE);
            found = index;
        }
    }
    if (found >= 0)
        RaiseStatusEvent(ZOR_AUDIO_EVENT_RESTORED, found, u"Dispositivo de áudio restabelecido.");
}

ZOR_EXPORT int32_t ZORAudio_CancelReconnect()
{
    return ZORGuarded(GLastError, [&]() -> int32_t {
        std::lock_guard<std::mutex> lock(GAudio->StateLock);
        if (GAudio->CaptureState.load() == ZOR_AUDIO_STATE_LOST)
            GAudio->CaptureState.store(ZOR_AUDIO_STATE_IDLE);
        return ERR_OK;
    });
}
