// The audio module's shared state and the steps its units share.
#include "uAudioState.h"

#include "uZORStrings.h"

// BASS_RecordSetInput's volume: a negative value leaves the source volume as it is.
constexpr float kKeepVolume = -1.0f;

TZORLastErrorHolder* GLastError = nullptr;
TAudioModuleState* GAudio = nullptr;

void RaiseStatusEvent(int32_t EventCode, int32_t ErrorCode, const char16_t* Text)
{
    TZORAudioStatusCallback callback;
    void* user;
    {
        // Function and user data are copied together, so a concurrent ZORAudio_SetStatusCallback
        // cannot pair the old function with new user data.
        std::lock_guard<std::mutex> lock(GAudio->LevelsLock);
        callback = GAudio->StatusCallback;
        user = GAudio->StatusUserData;
    }
    if (callback)
        callback(EventCode, ErrorCode, Text, user);
}

void StopCaptureLocked()
{
    TAudioModuleState& s = *GAudio;
    // Swapping in 0 makes a repeated call skip the channel stop, and a handle the watchdog copied
    // earlier no longer matches.
    const ZorBassHandle handle = s.CaptureHandle.exchange(0);
    // Returns only once no capture callback runs, so the reset below is the last word.
    if (handle != 0)
        s.Core.BASS_ChannelStop(handle);
    // Tested apart from the handle: when BASS_RecordStart fails, the handle is still 0 but the
    // device is open.
    if (s.DeviceOpen) {
        s.Core.BASS_RecordFree();
        s.DeviceOpen = false;
    }
    // Taken only after the stop, because a running RecordingCallback needs this lock to finish and
    // the stop waits for it.
    std::lock_guard<std::mutex> lock(s.LevelsLock);
    s.Levels = kIdleAudioLevels;
}

int32_t OpenCaptureDevice(int32_t DeviceIndex, int32_t InputIndex, const TCaptureDeviceTexts& Texts,
                          TOpenedDevice& Device, ZorBassDeviceInfo& Info)
{
    const TBassCoreApi& core = GAudio->Core;
    if (!core.BASS_RecordGetDeviceInfo(static_cast<uint32_t>(DeviceIndex), &Info))
        return GLastError->Fail(ERR_AUDIO_DEVICE_INVALID, Texts.NotListed);
    if ((Info.flags & ZOR_BASS_DEVICE_ENABLED) == 0)
        return GLastError->Fail(ERR_AUDIO_DEVICE_INVALID, Texts.Disabled);
    if (!core.BASS_RecordInit(DeviceIndex))
        return GLastError->Fail(ERR_AUDIO_INIT_FAILED,
                                StrFormat(Texts.OpenFailed, core.BASS_ErrorGetCode()));
    Device.Opened();
    // When input 0 has no name, InputIndex is ignored rather than rejected, so index 2 there still
    // gives ERR_OK.
    if (InputIndex >= 0 && core.BASS_RecordGetInputName(0) != nullptr) {
        if (core.BASS_RecordGetInputName(InputIndex) == nullptr)
            return GLastError->Fail(ERR_AUDIO_INPUT_INVALID, Texts.InputInvalid);
        core.BASS_RecordSetInput(InputIndex, ZOR_BASS_INPUT_ON, kKeepVolume);
    }
    return ERR_OK;
}
