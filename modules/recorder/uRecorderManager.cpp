// ZOR_Recorder: the module interface. Three recorder slots ("REC 1".."REC 3"), each a
// TRecorderWorker with its own ring buffer while recording; configuration, start, PCM
// delivery, status, events and stop through the flat exports.
//
// Locks: the module lock guards all module state. Order: module lock, then a worker's state
// lock (status snapshots). Nothing waits for a worker while holding the module lock, because
// a closing worker raises its events through the bridge, which takes that lock.
#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "uBassDynamic.h"
#include "uMp3Writer.h"
#include "uRecorderPlatform.h"
#include "uZORFiles.h"
#include "uZORModule.h"
#include "uZORStrings.h"
#include "uZORSystemErrors.h"

namespace {

// Runs up to three recorders side by side behind flat exports that share one heap-allocated state
// object. Initialize loads the BASS libraries and sets default slots, ConfigureSlot fills in
// folder, split time and bitrate, and StartAll turns those settings into one worker per
// participating slot. PushPcm then hands each block to the running workers, whose events travel
// through the bridge to the registered callback. StopAll takes the workers out of the state and
// joins them, and Shutdown does that before it unloads the libraries. Status comes from the worker
// while one exists, otherwise from a stored record.
constexpr int32_t SlotCount = 3;

// Settings for the next start. StartAll copies them into each worker's own settings, so a change
// made while recording does not reach a running worker.
struct TSlotConfigInternal {
    bool Enabled = false;
    int32_t SplitMinutes = 0;
    int32_t BitrateKbps = 0;
    std::u16string OutputFolder;  // trimmed
};

// Forwards worker events to the registered callback, outside the module lock.
class TRecorderEventBridge {
public:
    void HandleNotify(int32_t SlotIndex, int32_t EventCode, int32_t ErrorCode, const std::string& Detail);
};

// Exists from LoadState to UnloadState. The exports use it without a null check, so none may run
// outside that span.
struct TRecorderModuleState {
    std::mutex Lock;
    TRecorderEventBridge Bridge;
    bool Initialized = false;
    bool Running = false;
    TBassCoreApi Bass;
    TBassEncApi BassEnc;
    // A null entry means the slot has no worker: it is disabled, or nothing is running.
    std::array<std::unique_ptr<TRecorderWorker>, SlotCount> Workers;
    std::array<TSlotConfigInternal, SlotCount> Slots;
    // What GetSlotStatus reports for a slot without a worker. For a recording slot this entry is
    // not kept up to date.
    std::array<TZORRecorderSlotStatus, SlotCount> Stored{};
    TZORRecorderEventCallback Callback = nullptr;
    void* UserData = nullptr;
};

TZORLastErrorHolder* GLastError = nullptr;
TRecorderModuleState* GState = nullptr;

void LoadState() { GState = new TRecorderModuleState(); }

// Shutdown comes first because it joins the workers, and their closing events still use the bridge
// and the lock inside GState. Deleting the state earlier would leave them with dangling pointers.
void UnloadState()
{
    ZORRec_Shutdown();
    delete GState;
    GState = nullptr;
}

ZOR_DEFINE_MODULE_LIFETIME(GLastError, LoadState, UnloadState)

void TRecorderEventBridge::HandleNotify(int32_t SlotIndex, int32_t EventCode, int32_t ErrorCode,
                                        const std::string& Detail)
{
    TZORRecorderEventCallback callback;
    void* userData;
    {
        // Both values are copied under one lock, so a callback is never paired with another
        // registration's user data. An event already past this point still goes to the old pair
        // after SetEventCallback replaces it.
        std::lock_guard<std::mutex> lock(GState->Lock);
        callback = GState->Callback;
        userData = GState->UserData;
    }
    if (callback == nullptr)
        return;
    const std::u16string text = Utf8ToUtf16(Detail);
    // The lock is free by now, so the callback may itself call exports that take it, such as
    // GetSlotStatus. The text belongs to this call; a receiver that needs it later must copy it.
    callback(SlotIndex, EventCode, ErrorCode, text.c_str(), userData);
}

TZORRecorderSlotStatus BlankStatus(int32_t State, int32_t TargetSeconds)
{
    TZORRecorderSlotStatus status;
    // Clears the whole structure, padding included, because GetSlotStatus copies it out byte for
    // byte. Fields not set below read as zero.
    std::memset(&status, 0, sizeof status);
    status.StructSize = sizeof(TZORRecorderSlotStatus);
    status.State = State;
    status.TargetSeconds = TargetSeconds;
    return status;
}

// Slot 0 takes part whatever its Enabled flag says; the other slots only when enabled.
bool SlotTakesPart(int32_t Slot, const TSlotConfigInternal& Config) { return Slot == 0 || Config.Enabled; }

// Creates the folder when missing and proves that a new file can be made in it.
bool TestFolderWritable(const std::u16string& Folder, std::string& Message)
{
    // A folder made of blanks alone becomes empty here and is refused below, before anything is
    // created on disk.
    const std::string folder = Utf16ToUtf8(TrimBlanks(Folder));
    if (folder.empty()) {
        Message = "Pasta de destino não informada.";
        return false;
    }
    // Must precede the probe, which needs an existing folder. A folder created here stays even if
    // the probe then fails.
    if (!ZORForceDirectories(folder)) {
        Message = "Pasta inexistente e não foi possível criá-la: " + folder;
        return false;
    }
    int err = 0;
    if (!ProbeWritable(folder, err)) {
        Message = StrFormat("Sem permissão de escrita na pasta \"%s\" (%s).", folder.c_str(),
                            ZORSystemErrorText(err).c_str());
        return false;
    }
    return true;
}

bool ValidSlot(int32_t SlotIndex) { return SlotIndex >= 0 && SlotIndex < SlotCount; }

} // namespace

ZOR_DEFINE_MODULE_IDENTITY(ZORRec, MODULE_ID_RECORDER, GLastError)

ZOR_EXPORT int32_t ZORRec_Initialize(const char16_t* BassLibFolder)
{
    return ZORGuarded(GLastError, [&]() -> int32_t {
        if (BassLibFolder == nullptr || BassLibFolder[0] == 0)
            return GLastError->Fail(ERR_INVALID_PARAM, "Pasta das bibliotecas BASS inválida.");
        std::lock_guard<std::mutex> lock(GState->Lock);
        // A repeated call succeeds without looking at the new folder and leaves slots and workers
        // as they are.
        if (GState->Initialized)
            return ERR_OK;
        const std::u16string folder = WideToString(BassLibFolder);
        std::string error;
        if (!LoadCore(std::u16string_view(folder), GState->Bass, error))
            return GLastError->Fail(ERR_ENCODER_LIBRARY_MISSING, error);
        if (!LoadEncoders(std::u16string_view(folder), GState->BassEnc, error)) {
            // Drops the core again so that a failed call leaves nothing loaded and Initialized
            // false; the caller can simply try again.
            UnloadCore(GState->Bass);
            return GLastError->Fail(ERR_ENCODER_LIBRARY_MISSING, error);
        }
        for (int32_t slot = 0; slot < SlotCount; ++slot) {
            GState->Workers[slot].reset();
            // Slot 0 starts enabled with 5 minutes and 128 kbps, the others disabled. This
            // overwrites earlier settings, so ConfigureSlot has to come after Initialize. The
            // folder is empty, which TestFolderWritable rejects, so StartAll fails until slot 0
            // has been given one.
            GState->Slots[slot] = TSlotConfigInternal{slot == 0, 5, 128, u""};
            GState->Stored[slot] = BlankStatus(slot == 0 ? ZOR_REC_STATE_STOPPED : ZOR_REC_STATE_DISABLED, 0);
        }
        GState->Initialized = true;
        GLastError->Clear();
        return ERR_OK;
    });
}

ZOR_EXPORT int32_t ZORRec_Shutdown()
{
    return ZORGuarded(GLastError, [&]() -> int32_t {
        // Called before the lock is taken, since StopAll locks the same non-recursive mutex. It
        // also has to finish before the unloading below, because the workers encode with these
        // libraries while they close their files.
        ZORRec_StopAll(2);
        std::lock_guard<std::mutex> lock(GState->Lock);
        // Makes a second Shutdown harmless, as happens when UnloadState runs after the host has
        // already called it. The encoders go before the core they build on.
        if (GState->Initialized) {
            UnloadEncoders(GState->BassEnc);
            UnloadCore(GState->Bass);
            GState->Initialized = false;
        }
        return ERR_OK;
    });
}

ZOR_EXPORT int32_t ZORRec_ConfigureSlot(int32_t SlotIndex, const TZORRecorderConfig* Config)
{
    return ZORGuarded(GLastError, [&]() -> int32_t {
        if (!ValidSlot(SlotIndex))
            return GLastError->Fail(ERR_RECORDER_SLOT_INVALID, "Índice de gravador inválido (0..2).");
        // The size check rejects a caller compiled against a different layout before any other
        // field is read.
        if (Config == nullptr || Config->StructSize != sizeof(TZORRecorderConfig))
            return GLastError->Fail(ERR_INVALID_PARAM, "Tamanho da estrutura TZORRecorderConfig inválido.");
        if (Config->SplitMinutes < ZOR_SPLIT_MINUTES_MIN || Config->SplitMinutes > ZOR_SPLIT_MINUTES_MAX)
            return GLastError->Fail(ERR_INVALID_PARAM, "Tempo de divisão deve ser entre 1 e 60 minutos.");
        if (Config->BitrateKbps < ZOR_BITRATE_KBPS_MIN || Config->BitrateKbps > ZOR_BITRATE_KBPS_MAX)
            return GLastError->Fail(ERR_INVALID_PARAM, "Qualidade MP3 deve estar entre 32 e 320 kbps.");
        const std::u16string folder = TrimBlanks(WideToString(Config->OutputFolder, ZOR_FOLDER_CHARS));
        // Slot 0 cannot be switched off: Enabled = 0 is stored as true for it.
        const bool enabled = SlotIndex == 0 || Config->Enabled != 0;
        // The disk is touched before the lock is taken, so a slow folder does not hold up PushPcm,
        // which needs that lock. A disabled slot skips the test, and its folder is saved
        // unchecked.
        if (enabled) {
            std::string message;
            if (!TestFolderWritable(folder, message))
                return GLastError->Fail(ERR_RECORDER_FOLDER_NOT_WRITABLE, message);
        }
        std::lock_guard<std::mutex> lock(GState->Lock);
        TSlotConfigInternal& slot = GState->Slots[SlotIndex];
        slot.Enabled = enabled;
        slot.SplitMinutes = Config->SplitMinutes;
        slot.BitrateKbps = Config->BitrateKbps;
        slot.OutputFolder = folder;
        // While running the workers keep their settings; these apply at the next start.
        if (!GState->Running) {
            TZORRecorderSlotStatus& stored = GState->Stored[SlotIndex];
            stored.State = enabled ? ZOR_REC_STATE_STOPPED : ZOR_REC_STATE_DISABLED;
            stored.ElapsedSeconds = 0;
            // Split time in seconds: 5 minutes gives 300.
            stored.TargetSeconds = Config->SplitMinutes * 60;
        }
        GLastError->Clear();
        return ERR_OK;
    });
}

ZOR_EXPORT int32_t ZORRec_StartAll(uint16_t SampleRate, uint16_t Channels, uint16_t BitsPerSample)
{
    return ZORGuarded(GLastError, [&]() -> int32_t {
        if (SampleRate == 0 || Channels == 0 || BitsPerSample != 16)
            return GLastError->Fail(ERR_INVALID_PARAM, "Parâmetros de áudio inválidos para gravação.");
        // A unique_lock rather than a lock_guard, because the failure path below has to release it
        // before the function ends.
        std::unique_lock<std::mutex> lock(GState->Lock);
        if (!GState->Initialized)
            return GLastError->Fail(ERR_NOT_INITIALIZED, "Módulo gravador não inicializado.");
        if (GState->Running)
            return GLastError->Fail(ERR_RECORDER_ALREADY_RUNNING, "Gravadores já estão em operação.");
        // Every folder is tested before any worker exists: all enabled slots start, or none.
        for (int32_t slot = 0; slot < SlotCount; ++slot) {
            if (!SlotTakesPart(slot, GState->Slots[slot]))
                continue;
            std::string message;
            // Tested again although ConfigureSlot did so, since the folder may have vanished or
            // become read-only in between. The message counts from one: slot 0 is reported as "REC
            // 1".
            if (!TestFolderWritable(GState->Slots[slot].OutputFolder, message))
                return GLastError->Fail(ERR_RECORDER_FOLDER_NOT_WRITABLE,
                                        StrFormat("REC %d: %s", slot + 1, message.c_str()));
        }
        // Built aside first, so a failure while starting threads leaves no half-started set.
        std::array<std::unique_ptr<TRecorderWorker>, SlotCount> workers;
        // Points into GState, so it stays valid for as long as the workers live: UnloadState joins
        // them before deleting the state.
        TRecorderEventBridge* bridge = &GState->Bridge;
        for (int32_t slot = 0; slot < SlotCount; ++slot) {
            const TSlotConfigInternal& config = GState->Slots[slot];
            if (!SlotTakesPart(slot, config))
                continue;
            const TRecorderWorkerSettings settings{.SlotIndex = slot,
                                                   .OutputFolder = Utf16ToUtf8(config.OutputFolder),
                                                   .SplitMinutes = config.SplitMinutes,
                                                   .BitrateKbps = config.BitrateKbps,
                                                   .SampleRate = SampleRate,
                                                   .Channels = Channels,
                                                   .BitsPerSample = BitsPerSample};
            workers[slot] = std::make_unique<TRecorderWorker>(
                settings, GState->Bass, GState->BassEnc,
                [bridge](int32_t Slot, int32_t EventCode, int32_t ErrorCode, const std::string& Detail) {
                    bridge->HandleNotify(Slot, EventCode, ErrorCode, Detail);
                });
        }
        try {
            for (auto& worker : workers)
                if (worker)
                    worker->Start();
        } catch (...) {
            // A thread that could not be created: the writers already started raise their
            // events through the bridge, which takes the module lock, so they are stopped and
            // joined only after it is released.
            lock.unlock();
            for (auto& worker : workers)
                worker.reset();
            // GState->Workers and Running were not touched yet, so the module still counts as
            // stopped and a later StartAll can succeed.
            throw;
        }
        // Only slots without a worker need a fresh stored status; the others answer from the
        // worker moved in here.
        for (int32_t slot = 0; slot < SlotCount; ++slot) {
            if (!workers[slot])
                GState->Stored[slot] = BlankStatus(ZOR_REC_STATE_DISABLED, 0);
            GState->Workers[slot] = std::move(workers[slot]);
        }
        GState->Running = true;
        GLastError->Clear();
        return ERR_OK;
    });
}

// Returns only after the workers it took have finished, so it can last as long as writing out
// their rings. With nothing running it succeeds at once.
ZOR_EXPORT int32_t ZORRec_StopAll(int32_t ReasonCode)
{
    (void)ReasonCode;
    return ZORGuarded(GLastError, [&]() -> int32_t {
        std::array<std::unique_ptr<TRecorderWorker>, SlotCount> taken;
        {
            std::lock_guard<std::mutex> lock(GState->Lock);
            if (!GState->Running)
                return ERR_OK;
            // Moving the pointers out under the lock means PushPcm and GetSlotStatus can no longer
            // reach a worker that is about to be destroyed.
            for (int32_t slot = 0; slot < SlotCount; ++slot)
                taken[slot] = std::move(GState->Workers[slot]);
            GState->Running = false;
        }
        // One after the other and outside the lock: each writes out its ring, closes its
        // file and raises event 2 through the bridge, which takes the lock.
        for (auto& worker : taken) {
            if (!worker)
                continue;
            worker->RequestStop();
            worker->WaitFor();
            worker.reset();
        }
        std::lock_guard<std::mutex> lock(GState->Lock);
        for (int32_t slot = 0; slot < SlotCount; ++slot) {
            const TSlotConfigInternal& config = GState->Slots[slot];
            // Built from the current settings, so changes made during the recording show up now: a
            // slot enabled meanwhile turns from disabled to stopped, and a new split time of 10
            // minutes gives a target of 600.
            GState->Stored[slot] = BlankStatus(SlotTakesPart(slot, config) ? ZOR_REC_STATE_STOPPED : ZOR_REC_STATE_DISABLED,
                                               config.SplitMinutes * 60);
        }
        return ERR_OK;
    });
}

// Empty blocks, and blocks arriving while nothing runs, are dropped with ERR_OK, so the audio
// source need not follow the recorder's state.
ZOR_EXPORT int32_t ZORRec_PushPcm(const void* Data, uint32_t ByteLen)
{
    return ZORGuarded(GLastError, [&]() -> int32_t {
        if (Data == nullptr || ByteLen == 0)
            return ERR_OK;
        // Held through the whole loop, so StopAll cannot take a worker away while it is being fed.
        std::lock_guard<std::mutex> lock(GState->Lock);
        if (!GState->Running)
            return ERR_OK;
        for (auto& worker : GState->Workers)
            if (worker)
                worker->EnqueuePcm(Data, ByteLen);
        return ERR_OK;
    });
}

ZOR_EXPORT int32_t ZORRec_GetSlotStatus(int32_t SlotIndex, TZORRecorderSlotStatus* Status)
{
    return ZORGuarded(GLastError, [&]() -> int32_t {
        if (!ValidSlot(SlotIndex))
            return GLastError->Fail(ERR_RECORDER_SLOT_INVALID, "Índice de gravador inválido (0..2).");
        if (Status == nullptr)
            return GLastError->Fail(ERR_INVALID_PARAM, u"");
        std::lock_guard<std::mutex> lock(GState->Lock);
        // The module lock keeps the worker alive during the snapshot.
        if (GState->Workers[SlotIndex])
            GState->Workers[SlotIndex]->GetSnapshot(*Status);
        else
            std::memcpy(Status, &GState->Stored[SlotIndex], sizeof(TZORRecorderSlotStatus));
        return ERR_OK;
    });
}

// Works before Initialize and during a recording. A null callback turns events off; HandleNotify
// then returns without converting the text.
ZOR_EXPORT int32_t ZORRec_SetEventCallback(TZORRecorderEventCallback Callback, void* UserData)
{
    return ZORGuarded(GLastError, [&]() -> int32_t {
        std::lock_guard<std::mutex> lock(GState->Lock);
        GState->Callback = Callback;
        GState->UserData = UserData;
        return ERR_OK;
    });
}
