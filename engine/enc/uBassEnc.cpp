// Entry points of libbassenc.so: the encoder registry. An encoder sits on a push stream as a
// tap; what is pulled from the stream is encoded on the pulling thread and handed to the
// caller's callback with the file offset it belongs at. Stopping finishes the file
// (remaining bytes, then rewrites at earlier offsets) before it returns.
#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "zor_bass_internal.h"

namespace {

struct TEncoder {
    ZorBassHandle Handle = 0;
    ZorBassHandle Channel = 0;
    const ZorBassEncoderOps* Ops = nullptr;
    void* Self = nullptr;
    ZorBassEncodeProcEx* Proc = nullptr;
    void* User = nullptr;

    std::mutex Lock;        // serialises Encode / Finish / Destroy and guards Position
    uint64_t Position = 0;  // where the next appended byte lands
    std::atomic<bool> Finished{false};

    ~TEncoder()
    {
        if (Ops && Self)
            Ops->Destroy(Self);
    }
};

struct TEncState {
    std::mutex Lock;
    std::unordered_map<ZorBassHandle, std::shared_ptr<TEncoder>> Encoders;
};

TEncState* GEnc = nullptr;

std::shared_ptr<TEncoder> Find(ZorBassHandle Handle)
{
    std::lock_guard<std::mutex> Guard(GEnc->Lock);
    auto It = GEnc->Encoders.find(Handle);
    return It == GEnc->Encoders.end() ? nullptr : It->second;
}

std::vector<std::shared_ptr<TEncoder>> FindFor(ZorBassHandle Handle)
{
    std::vector<std::shared_ptr<TEncoder>> Out;
    std::lock_guard<std::mutex> Guard(GEnc->Lock);
    for (const auto& [H, E] : GEnc->Encoders)
        if (H == Handle || E->Channel == Handle)
            Out.push_back(E);
    return Out;
}

std::vector<std::shared_ptr<TEncoder>> TakeFor(ZorBassHandle Handle)
{
    std::vector<std::shared_ptr<TEncoder>> Out;
    std::lock_guard<std::mutex> Guard(GEnc->Lock);
    for (auto It = GEnc->Encoders.begin(); It != GEnc->Encoders.end();) {
        if (It->first == Handle || It->second->Channel == Handle) {
            Out.push_back(std::move(It->second));
            It = GEnc->Encoders.erase(It);
        } else {
            ++It;
        }
    }
    return Out;
}

// Emit target: the encoder, lock held by the caller of Encode / Finish.
void Emit(void* Sink, const void* Bytes, uint32_t Length, uint64_t Offset)
{
    auto* E = static_cast<TEncoder*>(Sink);
    if (Length == 0)
        return;
    if (Offset == ZOR_BASS_ENCODE_NOSEEK) {
        Offset = E->Position;
        E->Position += Length;
    }
    E->Proc(E->Handle, E->Channel, Bytes, Length, Offset, E->User);
}

// Finishes the file once: remaining output, then the rewrites. The flag is taken under the
// lock, so a second stop from another thread returns only after the first one has handed
// over every byte.
bool Finish(TEncoder& E)
{
    std::lock_guard<std::mutex> Guard(E.Lock);
    if (E.Finished.exchange(true))
        return true;
    return E.Ops->Finish(E.Self, Emit, &E) != 0;
}

ZorBassBool OnFeed(uintptr_t Self, const void* Pcm, uint32_t Length)
{
    auto E = Find(static_cast<ZorBassHandle>(Self));
    if (!E || E->Finished)
        return 1;
    std::lock_guard<std::mutex> Guard(E->Lock);
    if (!E->Ops->Encode(E->Self, Pcm, Length, Emit, E.get())) {
        ZorBass_SetError(ZOR_BASS_ERROR_ENCODER);
        return 0;
    }
    return 1;
}

void OnStreamFreed(uintptr_t Self)
{
    for (auto& E : TakeFor(static_cast<ZorBassHandle>(Self)))
        Finish(*E);
}

ZorBassBool StopEncoders(ZorBassHandle handle);

__attribute__((constructor)) void EncLoaded()
{
    GEnc = new TEncState;
}

__attribute__((destructor)) void EncUnloaded()
{
    delete GEnc;
    GEnc = nullptr;
}

}  // namespace

extern "C" {

ZOR_BASS_API ZorBassHandle ZorBassEnc_Start(ZorBassHandle channel, const ZorBassEncoderOps* ops, void* self,
                                            ZorBassEncodeProcEx* proc, void* user)
{
    std::shared_ptr<TEncoder> E;
    try {
        E = std::make_shared<TEncoder>();
    } catch (...) {
        if (ops && self)
            ops->Destroy(self);
        ZorBass_SetError(ZOR_BASS_ERROR_MEM);
        return 0;
    }
    E->Ops = ops;
    E->Self = self;  // owned from here on: destroyed with E
    if (!ops || !proc) {
        ZorBass_SetError(ZOR_BASS_ERROR_ILLPARAM);
        return 0;
    }
    E->Channel = channel;
    E->Proc = proc;
    E->User = user;
    E->Handle = ZorBass_NewHandle();
    {
        std::lock_guard<std::mutex> Guard(GEnc->Lock);
        GEnc->Encoders[E->Handle] = E;
    }
    const ZorBassTap Tap{OnFeed, OnStreamFreed, E->Handle};
    if (!ZorBass_AttachTap(channel, &Tap)) {  // sets the error number
        std::lock_guard<std::mutex> Guard(GEnc->Lock);
        GEnc->Encoders.erase(E->Handle);
        return 0;
    }
    ZorBass_SetError(ZOR_BASS_OK);
    return E->Handle;
}

ZOR_BASS_API uint32_t BASS_Encode_GetVersion(void)
{
    return ZOR_BASS_VERSION;
}

ZOR_BASS_API ZorBassBool BASS_Encode_Stop(ZorBassHandle handle)
{
    try {
        return StopEncoders(handle);
    } catch (...) {
        ZorBass_SetError(ZOR_BASS_ERROR_MEM);
        return 0;
    }
}

}  // extern "C"

namespace {

ZorBassBool StopEncoders(ZorBassHandle handle)
{
    auto Encoders = FindFor(handle);
    if (Encoders.empty()) {
        ZorBass_SetError(ZOR_BASS_ERROR_HANDLE);
        return 0;
    }
    // Detaching waits for a pull in progress, so what it pulled is still encoded; after it
    // no more PCM arrives. Only then the encoders leave the registry and finish.
    for (auto& E : Encoders)
        ZorBass_DetachTap(E->Channel, E->Handle);
    TakeFor(handle);
    bool Ok = true;
    for (auto& E : Encoders)
        if (!Finish(*E))
            Ok = false;
    ZorBass_SetError(Ok ? ZOR_BASS_OK : ZOR_BASS_ERROR_ENCODER);
    return Ok ? 1 : 0;
}

}  // namespace

extern "C" {

ZOR_BASS_API uint32_t BASS_Encode_IsActive(ZorBassHandle handle)
{
    std::lock_guard<std::mutex> Guard(GEnc->Lock);
    for (const auto& [H, E] : GEnc->Encoders)
        if ((H == handle || E->Channel == handle) && !E->Finished) {
            ZorBass_SetError(ZOR_BASS_OK);
            return ZOR_BASS_ENCODE_ACTIVE;
        }
    ZorBass_SetError(ZOR_BASS_ERROR_HANDLE);
    return ZOR_BASS_ENCODE_STOPPED;
}

}  // extern "C"
