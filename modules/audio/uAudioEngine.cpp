// ZOR_Audio: the sound card end of the logger. Lists recording devices and their inputs,
// captures one stereo input as 44100 Hz 16-bit PCM, meters every block and hands it to
// the registered PCM callback, and runs the watchdog that notices a lost or stalled
// device, fills stalls with silence and announces the device's return.
//
// This unit: the module's lifetime (load, initialise, shut down) and the capture with its
// callbacks, levels and state. Device and input queries and the validation are
// uAudioDevices, the watchdog is uAudioWatchdog, and the state they share (with its lock
// order) is uAudioState.
#include <memory>
#include <mutex>
#include <string>

#include "uAudioLevels.h"
#include "uAudioNames.h"
#include "uAudioState.h"
#include "uAudioSync.h"
#include "uAudioWatchdog.h"
#include "uZORStrings.h"

namespace {

// The layer's initialisation: device 0 is "no output" (nothing is ever played), and
// recordings without a callback keep 2000 ms.
constexpr int32_t kNoOutputDevice = 0;
constexpr uint32_t kRecordBufferMs = 2000;

// The library's recording callback: meters the block, books it in the frame account and
// passes the library's own buffer on, less the front the account gives up when late audio
// follows inserted silence. Runs on the library's recording thread, so it allocates nothing
// and holds the levels lock only for the bookkeeping and the copies.
ZorBassBool RecordingCallback(ZorBassHandle, const void* Buffer, uint32_t Length, void*)
{
    if (Buffer == nullptr || Length == 0)
        return 1;
    TAudioModuleState& s = *GAudio;
    const uint32_t frames = Length / kBytesPerFrame;
    if (frames == 0) {
        std::lock_guard<std::mutex> lock(s.LevelsLock);
        s.Account.Captured(AudioTickCount(), 0);
        return 1;
    }
    const TAudioLevels levels = MeasureStereoBlock(Buffer, frames);
    uint32_t dropped;
    TZORPcmCallback callback;
    void* user;
    bool testMode;
    {
        std::lock_guard<std::mutex> lock(s.LevelsLock);
        dropped = s.Account.Captured(AudioTickCount(), frames);
        s.Levels = levels;
        callback = s.PcmCallback;
        user = s.PcmUserData;
        testMode = s.TestMode;
    }
    if (!testMode && callback && dropped < frames) {
        const uint32_t skip = dropped * kBytesPerFrame;
        callback(static_cast<const uint8_t*>(Buffer) + skip, Length - skip, ZOR_PCM_SAMPLE_RATE,
                 ZOR_PCM_CHANNELS, ZOR_PCM_BITS_PER_SAMPLE, user);
    }
    // Returning false would end the capture; only a stop may do that.
    return 1;
}

// ---------------------------------------------------------------------------------------
// Module lifetime

void LoadState() { GAudio = new TAudioModuleState(); }

void UnloadState()
{
    ZORAudio_Shutdown();
    delete GAudio;
    GAudio = nullptr;
}

ZOR_DEFINE_MODULE_LIFETIME(GLastError, LoadState, UnloadState)

} // namespace

ZOR_DEFINE_MODULE_IDENTITY(ZORAudio, MODULE_ID_AUDIO, GLastError)

// ---------------------------------------------------------------------------------------
// Start and end

ZOR_EXPORT int32_t ZORAudio_Initialize(const char16_t* BassLibFolder)
{
    return ZORGuarded(GLastError, [&]() -> int32_t {
        const std::u16string folder = WideToString(BassLibFolder);
        if (folder.empty())
            return GLastError->Fail(ERR_INVALID_PARAM, "Pasta das bibliotecas BASS inválida.");
        TAudioModuleState& s = *GAudio;
        std::lock_guard<std::mutex> lock(s.StateLock);
        if (s.Initialized)
            return ERR_OK;

        TBassCoreApi core{};
        std::string errorText;
        if (!LoadCore(folder, core, errorText))
            return GLastError->Fail(ERR_AUDIO_LIBRARY_MISSING, errorText);
        core.BASS_SetConfig(ZOR_BASS_CONFIG_UNICODE, 1);
        core.BASS_SetConfig(ZOR_BASS_CONFIG_SRC_QUALITY, 1);
        core.BASS_SetConfig(ZOR_BASS_CONFIG_REC_BUFFER, kRecordBufferMs);
        bool owns = true;
        if (!core.BASS_Init(kNoOutputDevice, ZOR_PCM_SAMPLE_RATE, 0, 0, nullptr)) {
            const int32_t code = core.BASS_ErrorGetCode();
            if (code != ZOR_BASS_ERROR_ALREADY) {
                UnloadCore(core);
                return GLastError->Fail(
                    ERR_AUDIO_INIT_FAILED,
                    StrFormat("Falha ao inicializar núcleo BASS (código %d).", code));
            }
            // Someone else in the process initialised it; they free it too.
            owns = false;
        }
        try {
            s.StopEvent = std::make_unique<TManualResetEvent>();
            s.Core = core;
            s.Watchdog = std::make_unique<TAudioWatchdogThread>(*s.StopEvent);
        } catch (...) {
            s.StopEvent.reset();
            s.Core = TBassCoreApi{};
            if (owns)
                core.BASS_Free();
            UnloadCore(core);
            throw;
        }
        s.OwnsLibraryInit = owns;
        s.Initialized = true;
        s.CaptureState.store(ZOR_AUDIO_STATE_IDLE);
        GLastError->Clear();
        return ERR_OK;
    });
}

ZOR_EXPORT int32_t ZORAudio_Shutdown()
{
    return ZORGuarded(GLastError, [&]() -> int32_t {
        TAudioModuleState& s = *GAudio;
        std::unique_ptr<TAudioWatchdogThread> watchdog;
        std::unique_ptr<TManualResetEvent> stopEvent;
        {
            std::lock_guard<std::mutex> lock(s.StateLock);
            watchdog = std::move(s.Watchdog);
            stopEvent = std::move(s.StopEvent);
        }
        // The watchdog takes the state lock on every pass: end it before taking that lock
        // for the real work.
        if (watchdog) {
            stopEvent->Set();
            watchdog->Terminate();
            watchdog->WaitFor();
            watchdog.reset();
        }
        stopEvent.reset();

        {
            std::lock_guard<std::mutex> lock(s.StateLock);
            if (s.Initialized) {
                StopCaptureLocked();
                if (s.OwnsLibraryInit)
                    s.Core.BASS_Free();
                s.OwnsLibraryInit = false;
                UnloadCore(s.Core);
                s.Initialized = false;
                s.CaptureState.store(ZOR_AUDIO_STATE_IDLE);
            }
        }
        GLastError->Clear();
        return ERR_OK;
    });
}

// ---------------------------------------------------------------------------------------
// Capture

ZOR_EXPORT int32_t ZORAudio_StartCapture(int32_t DeviceIndex, int32_t InputIndex, ZORBool IsTestMode)
{
    return ZORGuarded(GLastError, [&]() -> int32_t {
        if (DeviceIndex < 0)
            return GLastError->Fail(ERR_AUDIO_DEVICE_INVALID, "Dispositivo de áudio inválido.");
        TAudioModuleState& s = *GAudio;
        std::unique_lock<std::mutex> lock(s.StateLock);
        if (!s.Initialized)
            return GLastError->Fail(ERR_NOT_INITIALIZED, kNotInitialized);
        // State 3 is accepted: starting during the reconnect wait ends the wait.
        if (IsCapturing(s.CaptureState.load()))
            return GLastError->Fail(ERR_AUDIO_CAPTURE_ACTIVE, "A captura de áudio já está ativa.");

        static constexpr TCaptureDeviceTexts kTexts{
            "Dispositivo de áudio não encontrado.",
            "Dispositivo de áudio indisponível ou desconectado.",
            "Falha ao abrir dispositivo de áudio (BASS %d).",
            "Entrada de captura inválida."};
        TOpenedDevice device(s.Core);
        ZorBassDeviceInfo info{};
        if (const int32_t rc = OpenCaptureDevice(DeviceIndex, InputIndex, kTexts, device, info);
            rc != ERR_OK)
            return rc;
        // The module state owns the opening from here: any stop frees it.
        device.HandOver();
        s.DeviceOpen = true;

        // A new account for the run: a fresh start counts as data, so the watchdog does not
        // fill the start-up time.
        const bool testMode = IsTestMode != 0;
        {
            std::lock_guard<std::mutex> levelsLock(s.LevelsLock);
            s.TestMode = testMode;
            s.Account.Start(AudioTickCount());
        }
        s.CurrentDeviceIndex = DeviceIndex;
        s.CurrentDeviceName = DecodeDeviceName(info.name);

        const ZorBassHandle handle =
            s.Core.BASS_RecordStart(ZOR_PCM_SAMPLE_RATE, ZOR_PCM_CHANNELS, 0, &RecordingCallback, nullptr);
        if (handle == 0) {
            const int32_t code = s.Core.BASS_ErrorGetCode();
            StopCaptureLocked();
            return GLastError->Fail(ERR_AUDIO_CAPTURE_FAILED,
                                    StrFormat("Não foi possível iniciar captura de áudio (BASS %d).", code));
        }
        // The server may grant more than asked (a source with a fixed block), and the
        // watchdog's patience must cover what it hands over at once.
        float fragmentBytes = 0;
        if (!s.Core.BASS_ChannelGetAttribute(handle, ZOR_BASS_ATTRIB_FRAGMENT, &fragmentBytes))
            fragmentBytes = 0;
        {
            std::lock_guard<std::mutex> levelsLock(s.LevelsLock);
            s.Account.Running(AudioTickCount(), static_cast<uint64_t>(fragmentBytes) / kBytesPerFrame);
        }
        s.CaptureHandle.store(handle);
        s.CaptureState.store(testMode ? ZOR_AUDIO_STATE_TESTING : ZOR_AUDIO_STATE_CAPTURING);
        GLastError->Clear();
        lock.unlock();
        RaiseStatusEvent(ZOR_AUDIO_EVENT_STARTED, 0, u"Captura de áudio iniciada.");
        return ERR_OK;
    });
}

ZOR_EXPORT int32_t ZORAudio_StopCapture(ZORBool AllowAutoReconnect)
{
    return ZORGuarded(GLastError, [&]() -> int32_t {
        TAudioModuleState& s = *GAudio;
        {
            std::lock_guard<std::mutex> lock(s.StateLock);
            if (!s.Initialized)
                return ERR_OK;
            StopCaptureLocked();
            // Only a module already waiting for a lost device may keep waiting.
            const bool keepWaiting = AllowAutoReconnect != 0 && s.CaptureState.load() == ZOR_AUDIO_STATE_LOST;
            s.CaptureState.store(keepWaiting ? ZOR_AUDIO_STATE_LOST : ZOR_AUDIO_STATE_IDLE);
            {
                std::lock_guard<std::mutex> levelsLock(s.LevelsLock);
                s.TestMode = false;
            }
            GLastError->Clear();
        }
        RaiseStatusEvent(ZOR_AUDIO_EVENT_STOPPED, 0, u"Captura de áudio encerrada.");
        return ERR_OK;
    });
}

ZOR_EXPORT int32_t ZORAudio_SetPcmCallback(TZORPcmCallback Callback, void* UserData)
{
    return ZORGuarded(GLastError, [&]() -> int32_t {
        std::lock_guard<std::mutex> lock(GAudio->LevelsLock);
        GAudio->PcmCallback = Callback;
        GAudio->PcmUserData = UserData;
        return ERR_OK;
    });
}

ZOR_EXPORT int32_t ZORAudio_SetStatusCallback(TZORAudioStatusCallback Callback, void* UserData)
{
    return ZORGuarded(GLastError, [&]() -> int32_t {
        std::lock_guard<std::mutex> lock(GAudio->LevelsLock);
        GAudio->StatusCallback = Callback;
        GAudio->StatusUserData = UserData;
        return ERR_OK;
    });
}

ZOR_EXPORT int32_t ZORAudio_GetLevels(float* PeakLeft, float* PeakRight, float* RmsLeftDbfs,
                                      float* RmsRightDbfs)
{
    return ZORGuarded(GLastError, [&]() -> int32_t {
        TAudioLevels levels;
        {
            std::lock_guard<std::mutex> lock(GAudio->LevelsLock);
            levels = GAudio->Levels;
        }
        if (PeakLeft)
            *PeakLeft = levels.PeakLeft;
        if (PeakRight)
            *PeakRight = levels.PeakRight;
        if (RmsLeftDbfs)
            *RmsLeftDbfs = levels.RmsLeftDbfs;
        if (RmsRightDbfs)
            *RmsRightDbfs = levels.RmsRightDbfs;
        return ERR_OK;
    });
}

ZOR_EXPORT int32_t ZORAudio_GetState(int32_t* State)
{
    // Lock-free on purpose: see CaptureState.
    if (State)
        *State = GAudio->CaptureState.load();
    return ERR_OK;
}
