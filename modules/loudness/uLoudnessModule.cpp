// ZOR_Loudness: the loudness record of everything the recorders write (EBU R 128 /
// ITU-R BS.1770, measured by libebur128). The main program pushes the same PCM it gives the
// recorders, forwards their file events and starts and stops it with them; each finished
// recording gets one line in loudness.csv in its folder. The module is optional: the
// program records without it and says so.
#include <array>
#include <cmath>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>

#include "uLoudnessRecord.h"
#include "uLoudnessRun.h"
#include "uZORModule.h"
#include "uZORStrings.h"

namespace {

struct TSlotSetting {
    bool Enabled = false;
    int32_t SplitMinutes = 5;
};

struct TLoudnessModule {
    // Start, stop, configuration and the record. Never taken on the audio path.
    std::mutex Lock;
    // The run as the audio path and the recorder's writers reach it; both are taken (in this
    // order) to change it, so neither ever sees a run that is being stopped.
    std::mutex PushLock;
    std::mutex EventLock;
    std::mutex CallbackLock;
    std::array<TSlotSetting, kLoudnessSlots> Slots{TSlotSetting{true, 5}, TSlotSetting{}, TSlotSetting{}};
    float ThresholdDbfs = -40.0f;
    TZORLoudnessEventCallback Callback = nullptr; // under CallbackLock
    void* UserData = nullptr;
    TLoudnessDisplay Display;
    std::unique_ptr<TLoudnessRecord> Record;
    std::unique_ptr<TLoudnessRun> Run;
};

TZORLastErrorHolder* GLastError = nullptr;
TLoudnessModule* GModule = nullptr;

// On the run's thread (or the one shutting down): the event goes out with no lock held.
void Report(int32_t Slot, int32_t Event, int32_t Error, const std::string& Text)
{
    TZORLoudnessEventCallback callback;
    void* userData;
    {
        std::lock_guard<std::mutex> lock(GModule->CallbackLock);
        callback = GModule->Callback;
        userData = GModule->UserData;
    }
    if (callback)
        callback(Slot, Event, Error, Utf8ToUtf16(Text).c_str(), userData);
}

// Caller holds Lock.
void StopRun()
{
    std::unique_ptr<TLoudnessRun> run;
    {
        std::lock_guard<std::mutex> push(GModule->PushLock);
        std::lock_guard<std::mutex> events(GModule->EventLock);
        run = std::move(GModule->Run);
    }
    if (run)
        run->Stop();
}

void LoadState()
{
    GModule = new TLoudnessModule();
    GModule->Record = std::make_unique<TLoudnessRecord>(&Report);
}

void UnloadState()
{
    ZORLoud_Shutdown();
    delete GModule;
    GModule = nullptr;
}

ZOR_DEFINE_MODULE_LIFETIME(GLastError, LoadState, UnloadState)

} // namespace

ZOR_DEFINE_MODULE_IDENTITY(ZORLoud, MODULE_ID_LOUDNESS, GLastError)

ZOR_EXPORT int32_t ZORLoud_ConfigureSlot(int32_t SlotIndex, const TZORRecorderConfig* Config)
{
    return ZORGuarded(GLastError, [&]() -> int32_t {
        if (SlotIndex < 0 || SlotIndex >= kLoudnessSlots)
            return GLastError->Fail(ERR_RECORDER_SLOT_INVALID, u"Índice de gravador inválido (0..2).");
        if (!Config || Config->StructSize != sizeof(TZORRecorderConfig))
            return GLastError->Fail(ERR_INVALID_PARAM, u"Tamanho da estrutura TZORRecorderConfig inválido.");
        if (Config->SplitMinutes < ZOR_SPLIT_MINUTES_MIN || Config->SplitMinutes > ZOR_SPLIT_MINUTES_MAX)
            return GLastError->Fail(ERR_INVALID_PARAM, u"Tempo de divisão deve ser entre 1 e 60 minutos.");
        {
            std::lock_guard<std::mutex> lock(GModule->Lock);
            // Like the recorder: REC 1 always records. A running measurement keeps its
            // settings until the next start, as the recorders do.
            GModule->Slots[static_cast<size_t>(SlotIndex)] = {SlotIndex == 0 || Config->Enabled != 0,
                                                              Config->SplitMinutes};
        }
        GLastError->Clear();
        return ERR_OK;
    });
}

ZOR_EXPORT int32_t ZORLoud_Configure(float SilenceThresholdDbfs)
{
    return ZORGuarded(GLastError, [&]() -> int32_t {
        // Written as "inside the range" so that NaN is refused too.
        if (!(SilenceThresholdDbfs >= -96.0f && SilenceThresholdDbfs <= 0.0f))
            return GLastError->Fail(ERR_INVALID_PARAM, u"Nível limite deve estar entre -96 e 0 dBFS.");
        {
            std::lock_guard<std::mutex> lock(GModule->Lock);
            GModule->ThresholdDbfs = SilenceThresholdDbfs;
        }
        GLastError->Clear();
        return ERR_OK;
    });
}

ZOR_EXPORT int32_t ZORLoud_Start(uint16_t SampleRate, uint16_t Channels, uint16_t BitsPerSample)
{
    return ZORGuarded(GLastError, [&]() -> int32_t {
        if (SampleRate < 8000 || Channels < 1 || Channels > 2 || BitsPerSample != 16)
            return GLastError->Fail(ERR_INVALID_PARAM, u"Formato PCM não suportado pelo registro de loudness "
                                                       u"(esperado 16 bits, 1 ou 2 canais).");
        std::lock_guard<std::mutex> lock(GModule->Lock);
        if (GModule->Run)
            return GLastError->Fail(ERR_ALREADY_INITIALIZED, u"O registro de loudness já está medindo.");
        TMeasureSettings settings;
        settings.SampleRate = SampleRate;
        settings.Channels = Channels;
        settings.SilenceThresholdDbfs = GModule->ThresholdDbfs;
        for (size_t i = 0; i < GModule->Slots.size(); ++i)
            settings.SegmentFrames[i] =
                GModule->Slots[i].Enabled ? int64_t(GModule->Slots[i].SplitMinutes) * 60 * SampleRate : 0;
        std::unique_ptr<TLoudnessRun> run;
        try {
            run = std::make_unique<TLoudnessRun>(settings, *GModule->Record, GModule->Display, &Report);
        } catch (const std::bad_alloc&) {
            return GLastError->Fail(ERR_OUT_OF_MEMORY, u"Memória insuficiente para o registro de loudness.");
        } catch (const std::system_error&) {
            return GLastError->Fail(ERR_INTERNAL, u"Falha ao iniciar a medição de loudness.");
        }
        {
            std::lock_guard<std::mutex> push(GModule->PushLock);
            std::lock_guard<std::mutex> events(GModule->EventLock);
            GModule->Run = std::move(run);
        }
        GLastError->Clear();
        return ERR_OK;
    });
}

ZOR_EXPORT int32_t ZORLoud_Stop()
{
    return ZORGuarded(GLastError, [&]() -> int32_t {
        std::lock_guard<std::mutex> lock(GModule->Lock);
        StopRun();
        GLastError->Clear();
        return ERR_OK;
    });
}

// On the audio path: one copy into the ring, under a lock only another delivering thread or
// a start or stop ever holds.
ZOR_EXPORT int32_t ZORLoud_PushPcm(const void* Data, uint32_t ByteLen)
{
    return ZORGuarded(nullptr, [&]() -> int32_t {
        if (!Data || ByteLen == 0)
            return ERR_OK;
        std::lock_guard<std::mutex> push(GModule->PushLock);
        if (GModule->Run)
            GModule->Run->Push(Data, ByteLen);
        return ERR_OK;
    });
}

ZOR_EXPORT int32_t ZORLoud_RecorderEvent(int32_t SlotIndex, int32_t EventCode, const char16_t* DetailText)
{
    return ZORGuarded(nullptr, [&]() -> int32_t {
        std::lock_guard<std::mutex> events(GModule->EventLock);
        if (GModule->Run)
            GModule->Run->RecorderEvent(SlotIndex, EventCode, DetailText);
        return ERR_OK;
    });
}

ZOR_EXPORT int32_t ZORLoud_GetState(ZORBool* IsMeasuring, float* ShortTermLufs, float* SegmentLufs,
                                    int64_t* MeasuredFrames)
{
    // Never touches the last error; a null pointer is skipped.
    const TLoudnessDisplay& display = GModule->Display;
    const bool measuring = display.Measuring.load();
    if (IsMeasuring)
        *IsMeasuring = ZORBoolOf(measuring);
    if (ShortTermLufs)
        *ShortTermLufs = measuring ? display.ShortTermLufs.load() : -HUGE_VALF;
    if (SegmentLufs)
        *SegmentLufs = measuring ? display.SegmentLufs.load() : -HUGE_VALF;
    // How far this run (or the last one) has come: a caller can wait for it.
    if (MeasuredFrames)
        *MeasuredFrames = display.TakenFrames.load();
    return ERR_OK;
}

ZOR_EXPORT int32_t ZORLoud_SetEventCallback(TZORLoudnessEventCallback Callback, void* UserData)
{
    return ZORGuarded(GLastError, [&]() -> int32_t {
        {
            std::lock_guard<std::mutex> lock(GModule->CallbackLock);
            GModule->Callback = Callback;
            GModule->UserData = UserData;
        }
        GLastError->Clear();
        return ERR_OK;
    });
}

ZOR_EXPORT int32_t ZORLoud_Shutdown()
{
    return ZORGuarded(GLastError, [&]() -> int32_t {
        if (!GModule)
            return ERR_OK;
        std::lock_guard<std::mutex> lock(GModule->Lock);
        StopRun();
        // A last try for lines a folder refused; what still cannot be written goes with the
        // process, after the failure was reported.
        GModule->Record->Flush();
        return ERR_OK;
    });
}
