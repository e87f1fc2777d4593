// The audio module's state, shared by its units (uAudioEngine: lifetime and capture;
// uAudioDevices: device and input queries and validation; uAudioWatchdog: the watchdog
// thread), and the steps more than one of them takes. Private to the module.
//
// Locks: the state lock guards the capture state, the capture handle, the device flags,
// the current device and the library record; the levels lock guards the levels, the frame
// account, both callback pairs and the test mode flag. Order: state lock, then levels lock.
// The capture callback takes only the levels lock, and no callback of ours is ever called
// with either lock held.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "uAudioFrameAccount.h"
#include "uAudioLevels.h"
#include "uAudioSync.h"
#include "uAudioWatchdog.h"
#include "uBassDynamic.h"
#include "uZORModule.h"

// One frame of the system's PCM format: a 16-bit sample per channel.
inline constexpr uint32_t kBytesPerFrame = ZOR_PCM_CHANNELS * ZOR_PCM_BITS_PER_SAMPLE / 8;

inline constexpr char kNotInitialized[] = "Módulo de áudio não inicializado.";

struct TAudioModuleState {
    std::mutex StateLock;
    std::mutex LevelsLock;

    // Guarded by the state lock.
    bool Initialized = false;
    bool OwnsLibraryInit = false;
    // Written only under the state lock; read without it by ZORAudio_GetState, which a
    // PCM callback may call while another thread holds the state lock in a stop that
    // waits for that very callback to return.
    std::atomic<int32_t> CaptureState{ZOR_AUDIO_STATE_IDLE};
    // Written under the state lock; the watchdog copies it with the state and checks the
    // copy without the lock.
    std::atomic<ZorBassHandle> CaptureHandle{0};
    bool DeviceOpen = false;
    int32_t CurrentDeviceIndex = -1;
    std::u16string CurrentDeviceName;
    TBassCoreApi Core{};

    // Guarded by the levels lock (test mode is written with both locks held).
    TAudioLevels Levels = kIdleAudioLevels;
    // Elapsed against delivered frames of the capture run: started again by every capture
    // start, kept by the capture callback and the watchdog.
    TAudioFrameAccount Account;
    bool TestMode = false;
    TZORPcmCallback PcmCallback = nullptr;
    void* PcmUserData = nullptr;
    TZORAudioStatusCallback StatusCallback = nullptr;
    void* StatusUserData = nullptr;

    // Created by initialisation, ended and freed by shutdown (the event outlives the thread).
    std::unique_ptr<TManualResetEvent> StopEvent;
    std::unique_ptr<TAudioWatchdogThread> Watchdog;
};

// Created when the library is loaded, freed when it is unloaded (uAudioEngine).
extern TZORLastErrorHolder* GLastError;
extern TAudioModuleState* GAudio;

inline bool IsCapturing(int32_t State)
{
    return State == ZOR_AUDIO_STATE_CAPTURING || State == ZOR_AUDIO_STATE_TESTING;
}

// Raises a status event with no lock of ours held (the receiver may call back into us).
void RaiseStatusEvent(int32_t EventCode, int32_t ErrorCode, const char16_t* Text);

// Stops the channel, releases the device and resets the meters; raises nothing and leaves
// the capture state alone. The caller holds the state lock.
void StopCaptureLocked();

// A record device opened for one call: freed when the scope ends, unless nothing was
// opened or the opening was handed over to the module state.
class TOpenedDevice {
public:
    explicit TOpenedDevice(const TBassCoreApi& Core) : FCore(Core) {}
    ~TOpenedDevice() { Release(); }
    TOpenedDevice(const TOpenedDevice&) = delete;
    TOpenedDevice& operator=(const TOpenedDevice&) = delete;
    void Opened() { FOpen = true; }
    // Frees the device now.
    void Release()
    {
        if (FOpen)
            FCore.BASS_RecordFree();
        FOpen = false;
    }
    // Someone else frees it from now on.
    void HandOver() { FOpen = false; }

private:
    const TBassCoreApi& FCore;
    bool FOpen = false;
};

// The failure texts of OpenCaptureDevice, which a start and a validation word differently.
struct TCaptureDeviceTexts {
    const char* NotListed;     // no device with that index (-202)
    const char* Disabled;      // the device is not present now (-202)
    const char* OpenFailed;    // BASS_RecordInit failed; a format for the library's error (-201)
    const char* InputInvalid;  // the device has named inputs, but not this one (-203)
};

// The steps that a start and a validation share, with the state lock held and no capture
// running: DeviceIndex must be a listed, enabled device, which is opened; when the device
// has named inputs and InputIndex >= 0, that input must exist and is switched on (a
// negative InputIndex leaves the device's selection alone). ERR_OK with the device open in
// Device and its record in Info; otherwise the code stored through Fail, and the device is
// freed when Device goes.
int32_t OpenCaptureDevice(int32_t DeviceIndex, int32_t InputIndex, const TCaptureDeviceTexts& Texts,
                          TOpenedDevice& Device, ZorBassDeviceInfo& Info);
