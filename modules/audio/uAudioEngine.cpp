// ZOR_Audio: the sound card end of the logger. Lists recording devices and their inputs,
// captures one stereo input as 44100 Hz 16-bit PCM, meters every block and hands it to
// the registered PCM callback, and runs the watchdog that notices a lost or stalled
// device, fills stalls with silence and announces the device's return.
//
// Locks: the state lock guards the capture state, the capture handle, the device flags,
// the current device and the library record; the levels lock guards the levels, both
// callback pairs and the test mode flag. Order: state lock, then levels lock. The capture
// callback takes only the levels lock, and no callback of ours is ever called with either
// lock held.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "uAudioLevels.h"
#include "uAudioNames.h"
#include "uAudioSync.h"
#include "uBassDynamic.h"
#include "uZORModule.h"
#include "uZORStrings.h"

namespace {

// Capture states reported by ZORAudio_GetState.
constexpr int32_t kStateIdle = 0;
constexpr int32_t kStateCapturing = 1;
constexpr int32_t kStateTesting = 2;
constexpr int32_t kStateLost = 3;

// Status event codes.
constexpr int32_t kEventStarted = 1;
constexpr int32_t kEventStopped = 2;
constexpr int32_t kEventLost = 3;
constexpr int32_t kEventRestored = 4;
constexpr int32_t kEventLostInTest = 5;

// The one PCM format of the whole system.
constexpr uint32_t kSampleRate = 44100;
constexpr uint32_t kChannels = 2;
constexpr uint16_t kBitsPerSample = 16;
constexpr uint32_t kBytesPerFrame = 4;

// Library options set before its initialisation: texts as UTF-8, resampling quality,
// record buffer of 2000 ms.
constexpr uint32_t kConfigUnicode = 42;
constexpr uint32_t kConfigSrcQuality = 33;
constexpr uint32_t kConfigRecBuffer = 19;
constexpr int32_t kBassErrorAlready = 14;

constexpr uint32_t kDeviceEnabled = 0x1;
constexpr uint32_t kDeviceDefault = 0x2;
constexpr uint32_t kInputOff = 0x10000;
constexpr uint32_t kInputSwitchOn = 0x20000;
constexpr float kKeepVolume = -1.0f;
constexpr uint32_t kChannelActive = 1;

// Watchdog timing: one pass every 400 ms; a lost device is probed every 400 + 1100 ms;
// silence goes in after 500 ms without data, at most 2000 ms of it at once.
constexpr uint32_t kWatchdogPassMs = 400;
constexpr uint32_t kProbeExtraWaitMs = 1100;
constexpr uint64_t kStallMs = 500;
constexpr uint64_t kMaxSilenceMs = 2000;

const char* const kNotInitialized = "Módulo de áudio não inicializado.";

class TAudioWatchdogThread;

struct TAudioModuleState {
    std::mutex StateLock;
    std::mutex LevelsLock;

    // Guarded by the state lock.
    bool Initialized = false;
    bool OwnsLibraryInit = false;
    // Written only under the state lock; read without it by ZORAudio_GetState, which a
    // PCM callback may call while another thread holds the state lock in a stop that
    // waits for that very callback to return.
    std::atomic<int32_t> CaptureState{kStateIdle};
    // Written under the state lock; the watchdog copies it with the state and checks the
    // copy without the lock.
    std::atomic<ZorBassHandle> CaptureHandle{0};
    bool DeviceOpen = false;
    int32_t CurrentDeviceIndex = -1;
    std::u16string CurrentDeviceName;
    TBassCoreApi Core{};

    // Shared by the capture callback, the start and the watchdog without a lock.
    std::atomic<uint64_t> LastDataTick{0};

    // Guarded by the levels lock (test mode is written with both locks held).
    TAudioLevels Levels = kIdleAudioLevels;
    bool TestMode = false;
    TZORPcmCallback PcmCallback = nullptr;
    void* PcmUserData = nullptr;
    TZORAudioStatusCallback StatusCallback = nullptr;
    void* StatusUserData = nullptr;

    // Created by initialisation, ended and freed by shutdown (the event outlives the thread).
    std::unique_ptr<TManualResetEvent> StopEvent;
    std::unique_ptr<TAudioWatchdogThread> Watchdog;
};

TZORLastErrorHolder* GLastError = nullptr;
TAudioModuleState* GAudio = nullptr;

bool IsCapturing(int32_t State) { return State == kStateCapturing || State == kStateTesting; }

// Raises a status event with no lock of ours held (the receiver may call back into us).
void RaiseStatusEvent(int32_t EventCode, int32_t ErrorCode, const char16_t* Text)
{
    TZORAudioStatusCallback callback;
    void* user;
    {
        std::lock_guard<std::mutex> lock(GAudio->LevelsLock);
        callback = GAudio->StatusCallback;
        user = GAudio->StatusUserData;
    }
    if (callback)
        callback(EventCode, ErrorCode, Text, user);
}

void ResetLevels()
{
    std::lock_guard<std::mutex> lock(GAudio->LevelsLock);
    GAudio->Levels = kIdleAudioLevels;
}

// Stops the channel, releases the device and resets the meters; raises nothing and leaves
// the capture state alone. The caller holds the state lock.
void StopCaptureLocked()
{
    TAudioModuleState& s = *GAudio;
    const ZorBassHandle handle = s.CaptureHandle.exchange(0);
    // Returns only once no capture callback runs, so the reset below is the last word.
    if (handle != 0)
        s.Core.BASS_ChannelStop(handle);
    if (s.DeviceOpen) {
        s.Core.BASS_RecordFree();
        s.DeviceOpen = false;
    }
    ResetLevels();
}

// Frees the record device opened for a query when the scope ends, unless nothing was opened.
class TQueryDeviceGuard {
public:
    explicit TQueryDeviceGuard(const TBassCoreApi& Core) : FCore(Core) {}
    ~TQueryDeviceGuard() { Release(); }
    TQueryDeviceGuard(const TQueryDeviceGuard&) = delete;
    TQueryDeviceGuard& operator=(const TQueryDeviceGuard&) = delete;
    void Opened() { FOpen = true; }
    void Release()
    {
        if (FOpen)
            FCore.BASS_RecordFree();
        FOpen = false;
    }

private:
    const TBassCoreApi& FCore;
    bool FOpen = false;
};

// The library's recording callback: meters the block and passes the library's own buffer
// on. Runs on the library's recording thread, so it allocates nothing and holds the levels
// lock only for the copies.
ZorBassBool RecordingCallback(ZorBassHandle, const void* Buffer, uint32_t Length, void*)
{
    if (Buffer == nullptr || Length == 0)
        return 1;
    TAudioModuleState& s = *GAudio;
    s.LastDataTick.store(AudioTickCount());
    const uint32_t frames = Length / kBytesPerFrame;
    if (frames == 0)
        return 1;
    const TAudioLevels levels = MeasureStereoBlock(Buffer, frames);
    TZORPcmCallback callback;
    void* user;
    bool testMode;
    {
        std::lock_guard<std::mutex> lock(s.LevelsLock);
        s.Levels = levels;
        callback = s.PcmCallback;
        user = s.PcmUserData;
        testMode = s.TestMode;
    }
    if (!testMode && callback)
        callback(Buffer, Length, kSampleRate, kChannels, kBitsPerSample, user);
    // Returning false would end the capture; only a stop may do that.
    return 1;
}

// ---------------------------------------------------------------------------------------
// Watchdog

// Delivers GapMs of digital silence (at most 2000 ms) like captured audio, so recordings
// keep following the clock through a stall; in test mode only the meters drop.
void InsertSilence(uint64_t GapMs)
{
    if (GapMs == 0)
        return;
    if (GapMs > kMaxSilenceMs)
        GapMs = kMaxSilenceMs;
    const uint64_t frames = GapMs * kSampleRate / 1000;
    if (frames == 0)
        return;
    TZORPcmCallback callback;
    void* user;
    bool testMode;
    {
        std::lock_guard<std::mutex> lock(GAudio->LevelsLock);
        GAudio->Levels = kIdleAudioLevels;
        callback = GAudio->PcmCallback;
        user = GAudio->PcmUserData;
        testMode = GAudio->TestMode;
    }
    if (testMode || !callback)
        return;
    const std::vector<uint8_t> block(frames * kBytesPerFrame, 0);
    callback(block.data(), static_cast<uint32_t>(block.size()), kSampleRate, kChannels,
             kBitsPerSample, user);
}

// The device to reopen after a loss: the first enabled device with the stored name (ASCII
// case ignored), else the stored index if that device is enabled, else -1.
int32_t FindLostDevice(const TBassCoreApi& Core, const std::u16string& Name, int32_t Index)
{
    int32_t byIndex = -1;
    ZorBassDeviceInfo info{};
    for (uint32_t i = 0; Core.BASS_RecordGetDeviceInfo(i, &info); ++i) {
        if ((info.flags & kDeviceEnabled) == 0)
            continue;
        if (!Name.empty() && SameDeviceName(DecodeDeviceName(info.name), Name))
            return static_cast<int32_t>(i);
        if (static_cast<int32_t>(i) == Index)
            byIndex = Index;
    }
    return byIndex;
}

class TAudioWatchdogThread {
public:
    explicit TAudioWatchdogThread(TManualResetEvent& StopEvent)
        : FStopEvent(StopEvent), FThread([this] { Execute(); })
    {
    }
    ~TAudioWatchdogThread()
    {
        Terminate();
        WaitFor();
    }
    TAudioWatchdogThread(const TAudioWatchdogThread&) = delete;
    TAudioWatchdogThread& operator=(const TAudioWatchdogThread&) = delete;

    void Terminate() { FTerminated.store(true); }
    void WaitFor()
    {
        if (FThread.joinable())
            FThread.join();
    }

private:
    bool Terminated() const { return FTerminated.load(); }
    void Execute();
    void CheckCapture(ZorBassHandle Handle, int32_t DeviceIndex);
    void ProbeLostDevice();

    TManualResetEvent& FStopEvent;
    std::atomic<bool> FTerminated{false};
    // The later of the last data tick seen and the last silence insertion.
    uint64_t FLastFillTick = 0;
    std::thread FThread;
};

void TAudioWatchdogThread::Execute()
{
    while (!Terminated()) {
        if (FStopEvent.WaitFor(kWatchdogPassMs) || Terminated())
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
            if (IsCapturing(state)) {
                CheckCapture(handle, deviceIndex);
            } else if (state == kStateLost) {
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
    const bool alive = Handle != 0 && s.Core.BASS_ChannelIsActive(Handle) == kChannelActive &&
                       DeviceIndex >= 0 &&
                       s.Core.BASS_RecordGetDeviceInfo(static_cast<uint32_t>(DeviceIndex), &info) &&
                       (info.flags & kDeviceEnabled) != 0;
    if (alive) {
        const uint64_t lastData = s.LastDataTick.load();
        const uint64_t now = AudioTickCount();
        if (lastData > FLastFillTick)
            FLastFillTick = lastData;
        if (lastData != 0 && now >= FLastFillTick + kStallMs) {
            InsertSilence(now - FLastFillTick);
            FLastFillTick = now;
        }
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
            s.CaptureState.store(testMode ? kStateIdle : kStateLost);
            event = testMode ? kEventLostInTest : kEventLost;
        }
    }
    if (event == kEventLost)
        RaiseStatusEvent(kEventLost, ERR_AUDIO_DEVICE_LOST, u"Dispositivo de áudio desconectado.");
    else if (event == kEventLostInTest)
        RaiseStatusEvent(kEventLostInTest, ERR_AUDIO_DEVICE_LOST,
                         u"Dispositivo de áudio desconectado durante o teste.");
}

void TAudioWatchdogThread::ProbeLostDevice()
{
    TAudioModuleState& s = *GAudio;
    int32_t found = -1;
    {
        std::lock_guard<std::mutex> lock(s.StateLock);
        if (s.CaptureState.load() != kStateLost)
            return;
        const int32_t index = FindLostDevice(s.Core, s.CurrentDeviceName, s.CurrentDeviceIndex);
        // Found means it can be opened too; a device that refuses keeps us waiting.
        if (index >= 0 && s.Core.BASS_RecordInit(index)) {
            s.Core.BASS_RecordFree();
            s.CurrentDeviceIndex = index;
            s.CaptureState.store(kStateIdle);
            found = index;
        }
    }
    if (found >= 0)
        RaiseStatusEvent(kEventRestored, found, u"Dispositivo de áudio restabelecido.");
}

// ---------------------------------------------------------------------------------------
// Module lifetime

__attribute__((constructor)) void ModuleLoad()
{
    GLastError = new TZORLastErrorHolder();
    GAudio = new TAudioModuleState();
}

__attribute__((destructor)) void ModuleUnload()
{
    ZORAudio_Shutdown();
    delete GAudio;
    GAudio = nullptr;
    delete GLastError;
    GLastError = nullptr;
}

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
        core.BASS_SetConfig(kConfigUnicode, 1);
        core.BASS_SetConfig(kConfigSrcQuality, 1);
        core.BASS_SetConfig(kConfigRecBuffer, 2000);
        bool owns = true;
        if (!core.BASS_Init(0, kSampleRate, 0, 0, nullptr)) {
            const int32_t code = core.BASS_ErrorGetCode();
            if (code != kBassErrorAlready) {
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
        s.CaptureState.store(kStateIdle);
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
                s.CaptureState.store(kStateIdle);
            }
        }
        GLastError->Clear();
        return ERR_OK;
    });
}

// ---------------------------------------------------------------------------------------
// Devices and inputs

ZOR_EXPORT int32_t ZORAudio_GetDeviceCount(int32_t* Count)
{
    return ZORGuarded(GLastError, [&]() -> int32_t {
        if (Count)
            *Count = 0;
        TAudioModuleState& s = *GAudio;
        std::lock_guard<std::mutex> lock(s.StateLock);
        if (!s.Initialized)
            return GLastError->Fail(ERR_NOT_INITIALIZED, kNotInitialized);
        int32_t n = 0;
        ZorBassDeviceInfo info{};
        while (s.Core.BASS_RecordGetDeviceInfo(static_cast<uint32_t>(n), &info))
            ++n;
        if (Count)
            *Count = n;
        GLastError->Clear();
        return ERR_OK;
    });
}

ZOR_EXPORT int32_t ZORAudio_GetDeviceInfo(int32_t Index, char16_t* NameBuf, uint32_t MaxChars,
                                          ZORBool* IsEnabled, ZORBool* IsDefault)
{
    return ZORGuarded(GLastError, [&]() -> int32_t {
        if (IsEnabled)
            *IsEnabled = ZOR_FALSE;
        if (IsDefault)
            *IsDefault = ZOR_FALSE;
        if (Index < 0)
            return GLastError->Fail(ERR_INVALID_PARAM, "Índice de dispositivo inválido.");
        TAudioModuleState& s = *GAudio;
        std::lock_guard<std::mutex> lock(s.StateLock);
        if (!s.Initialized)
            return GLastError->Fail(ERR_NOT_INITIALIZED, kNotInitialized);
        ZorBassDeviceInfo info{};
        if (!s.Core.BASS_RecordGetDeviceInfo(static_cast<uint32_t>(Index), &info))
            return GLastError->Fail(ERR_AUDIO_DEVICE_INVALID, "Dispositivo de áudio não encontrado.");
        if (IsEnabled)
            *IsEnabled = ZORBoolOf((info.flags & kDeviceEnabled) != 0);
        if (IsDefault)
            *IsDefault = ZORBoolOf((info.flags & kDeviceDefault) != 0);
        CopyToWideBuffer(DecodeDeviceName(info.name), NameBuf, MaxChars);
        GLastError->Clear();
        return ERR_OK;
    });
}

ZOR_EXPORT int32_t ZORAudio_GetInputCount(int32_t DeviceIndex, int32_t* Count)
{
    return ZORGuarded(GLastError, [&]() -> int32_t {
        if (Count)
            *Count = 0;
        if (DeviceIndex < 0)
            return GLastError->Fail(ERR_INVALID_PARAM, "Índice de dispositivo inválido.");
        TAudioModuleState& s = *GAudio;
        std::lock_guard<std::mutex> lock(s.StateLock);
        if (!s.Initialized)
            return GLastError->Fail(ERR_NOT_INITIALIZED, kNotInitialized);
        TQueryDeviceGuard device(s.Core);
        if (IsCapturing(s.CaptureState.load())) {
            // The capture's device is already open; any other would disturb the capture.
            if (DeviceIndex != s.CurrentDeviceIndex)
                return GLastError->Fail(
                    ERR_AUDIO_CAPTURE_ACTIVE,
                    "Não é possível consultar entradas de outro dispositivo durante captura ativa.");
        } else {
            if (!s.Core.BASS_RecordInit(DeviceIndex))
                return GLastError->Fail(
                    ERR_AUDIO_DEVICE_INVALID,
                    StrFormat("Dispositivo indisponível para consulta de entradas (BASS %d).",
                              s.Core.BASS_ErrorGetCode()));
            device.Opened();
        }
        int32_t n = 0;
        while (s.Core.BASS_RecordGetInputName(n) != nullptr)
            ++n;
        device.Release();
        // A device without named inputs still has its one default input.
        if (Count)
            *Count = n == 0 ? 1 : n;
        GLastError->Clear();
        return ERR_OK;
    });
}

ZOR_EXPORT int32_t ZORAudio_GetInputInfo(int32_t DeviceIndex, int32_t InputIndex,
                                         char16_t* NameBuf, uint32_t MaxChars,
                                         ZORBool* IsEnabled)
{
    return ZORGuarded(GLastError, [&]() -> int32_t {
        if (IsEnabled)
            *IsEnabled = ZOR_FALSE;
        if (DeviceIndex < 0 || InputIndex < 0)
            return GLastError->Fail(ERR_INVALID_PARAM, "Índice de entrada inválido.");
        TAudioModuleState& s = *GAudio;
        std::lock_guard<std::mutex> lock(s.StateLock);
        if (!s.Initialized)
            return GLastError->Fail(ERR_NOT_INITIALIZED, kNotInitialized);
        TQueryDeviceGuard device(s.Core);
        if (IsCapturing(s.CaptureState.load())) {
            if (DeviceIndex != s.CurrentDeviceIndex)
                return GLastError->Fail(ERR_AUDIO_CAPTURE_ACTIVE, "Captura ativa em outro dispositivo.");
        } else {
            if (!s.Core.BASS_RecordInit(DeviceIndex))
                return GLastError->Fail(ERR_AUDIO_DEVICE_INVALID, "Dispositivo indisponível.");
            device.Opened();
        }
        const char* name = s.Core.BASS_RecordGetInputName(InputIndex);
        std::u16string text;
        bool enabled;
        if (name == nullptr) {
            if (InputIndex != 0)
                return GLastError->Fail(ERR_AUDIO_INPUT_INVALID, "Entrada de áudio não encontrada.");
            text = u"Entrada Padrão";
            enabled = true;
        } else {
            text = DecodeDeviceName(name);
            // The all-ones failure value has the "off" bit too, so a failure reads as off.
            float volume = 0.0f;
            enabled = (s.Core.BASS_RecordGetInput(InputIndex, &volume) & kInputOff) == 0;
        }
        device.Release();
        if (IsEnabled)
            *IsEnabled = ZORBoolOf(enabled);
        CopyToWideBuffer(text, NameBuf, MaxChars);
        GLastError->Clear();
        return ERR_OK;
    });
}

ZOR_EXPORT int32_t ZORAudio_ValidateDevice(int32_t DeviceIndex, int32_t InputIndex)
{
    return ZORGuarded(GLastError, [&]() -> int32_t {
        if (DeviceIndex < 0)
            return GLastError->Fail(ERR_AUDIO_DEVICE_INVALID, "Nenhum dispositivo de áudio selecionado.");
        TAudioModuleState& s = *GAudio;
        std::lock_guard<std::mutex> lock(s.StateLock);
        if (!s.Initialized)
            return GLastError->Fail(ERR_NOT_INITIALIZED, kNotInitialized);
        if (IsCapturing(s.CaptureState.load())) {
            // The running capture proves the current device; the last error stays as it is.
            if (DeviceIndex == s.CurrentDeviceIndex)
                return ERR_OK;
            return GLastError->Fail(
                ERR_AUDIO_CAPTURE_ACTIVE,
                "Para alterar o dispositivo de áudio, primeiro pare todas as gravações.");
        }
        ZorBassDeviceInfo info{};
        if (!s.Core.BASS_RecordGetDeviceInfo(static_cast<uint32_t>(DeviceIndex), &info))
            return GLastError->Fail(ERR_AUDIO_DEVICE_INVALID, "Dispositivo de áudio selecionado não existe.");
        if ((info.flags & kDeviceEnabled) == 0)
            return GLastError->Fail(
                ERR_AUDIO_DEVICE_INVALID,
                "O dispositivo de áudio selecionado está desabilitado ou desconectado.");
        if (!s.Core.BASS_RecordInit(DeviceIndex))
            return GLastError->Fail(
                ERR_AUDIO_INIT_FAILED,
                StrFormat("Não foi possível inicializar o dispositivo de áudio (BASS %d).",
                          s.Core.BASS_ErrorGetCode()));
        TQueryDeviceGuard device(s.Core);
        device.Opened();
        if (InputIndex >= 0 && s.Core.BASS_RecordGetInputName(0) != nullptr) {
            if (s.Core.BASS_RecordGetInputName(InputIndex) == nullptr)
                return GLastError->Fail(ERR_AUDIO_INPUT_INVALID,
                                        "Entrada de captura selecionada é inválida para este dispositivo.");
            s.Core.BASS_RecordSetInput(InputIndex, kInputSwitchOn, kKeepVolume);
        }
        // A trial start without a callback proves the device delivers; nothing reaches
        // the PCM callback.
        const ZorBassHandle trial = s.Core.BASS_RecordStart(kSampleRate, kChannels, 0, nullptr, nullptr);
        if (trial == 0)
            return GLastError->Fail(
                ERR_AUDIO_CAPTURE_FAILED,
                StrFormat("A captura não está disponível neste dispositivo (BASS %d).",
                          s.Core.BASS_ErrorGetCode()));
        s.Core.BASS_ChannelStop(trial);
        device.Release();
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

        ZorBassDeviceInfo info{};
        if (!s.Core.BASS_RecordGetDeviceInfo(static_cast<uint32_t>(DeviceIndex), &info))
            return GLastError->Fail(ERR_AUDIO_DEVICE_INVALID, "Dispositivo de áudio não encontrado.");
        if ((info.flags & kDeviceEnabled) == 0)
            return GLastError->Fail(ERR_AUDIO_DEVICE_INVALID,
                                    "Dispositivo de áudio indisponível ou desconectado.");
        if (!s.Core.BASS_RecordInit(DeviceIndex))
            return GLastError->Fail(ERR_AUDIO_INIT_FAILED,
                                    StrFormat("Falha ao abrir dispositivo de áudio (BASS %d).",
                                              s.Core.BASS_ErrorGetCode()));
        s.DeviceOpen = true;

        if (InputIndex >= 0 && s.Core.BASS_RecordGetInputName(0) != nullptr) {
            if (s.Core.BASS_RecordGetInputName(InputIndex) == nullptr) {
                StopCaptureLocked();
                return GLastError->Fail(ERR_AUDIO_INPUT_INVALID, "Entrada de captura inválida.");
            }
            s.Core.BASS_RecordSetInput(InputIndex, kInputSwitchOn, kKeepVolume);
        }

        // A fresh start counts as data, so the watchdog does not fill the start-up time.
        s.LastDataTick.store(AudioTickCount());
        const bool testMode = IsTestMode != 0;
        {
            std::lock_guard<std::mutex> levelsLock(s.LevelsLock);
            s.TestMode = testMode;
        }
        s.CurrentDeviceIndex = DeviceIndex;
        s.CurrentDeviceName = DecodeDeviceName(info.name);

        const ZorBassHandle handle =
            s.Core.BASS_RecordStart(kSampleRate, kChannels, 0, &RecordingCallback, nullptr);
        if (handle == 0) {
            const int32_t code = s.Core.BASS_ErrorGetCode();
            StopCaptureLocked();
            return GLastError->Fail(ERR_AUDIO_CAPTURE_FAILED,
                                    StrFormat("Não foi possível iniciar captura de áudio (BASS %d).", code));
        }
        s.CaptureHandle.store(handle);
        s.CaptureState.store(testMode ? kStateTesting : kStateCapturing);
        GLastError->Clear();
        lock.unlock();
        RaiseStatusEvent(kEventStarted, 0, u"Captura de áudio iniciada.");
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
            const bool keepWaiting = AllowAutoReconnect != 0 && s.CaptureState.load() == kStateLost;
            s.CaptureState.store(keepWaiting ? kStateLost : kStateIdle);
            {
                std::lock_guard<std::mutex> levelsLock(s.LevelsLock);
                s.TestMode = false;
            }
            GLastError->Clear();
        }
        RaiseStatusEvent(kEventStopped, 0, u"Captura de áudio encerrada.");
        return ERR_OK;
    });
}

ZOR_EXPORT int32_t ZORAudio_CancelReconnect()
{
    return ZORGuarded(GLastError, [&]() -> int32_t {
        std::lock_guard<std::mutex> lock(GAudio->StateLock);
        if (GAudio->CaptureState.load() == kStateLost)
            GAudio->CaptureState.store(kStateIdle);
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
