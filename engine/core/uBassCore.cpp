// Entry points of libbass.so: initialisation, configuration, error numbers, record devices,
// recordings and push streams (see zor_bass.h for what callers may rely on).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "uChannels.h"
#include "uPulseRecording.h"
#include "uPulseServer.h"
#include "uPushStream.h"
#include "uStringPool.h"
#include "zor_bass_internal.h"

namespace {

// Keeps one process-wide state block, GCore, that ties a lazily made PulseAudio connection to the
// record-device openings and the live channels. A recording call finds the calling thread's
// current opening, turns it into a device entry, and starts a recording on it; later calls reach
// that recording or a push stream by its handle number through the registry. BASS_Init is no
// precondition for the record calls, since Server() makes the connection on demand. Results go
// back as the return value plus a per-thread error number. Channels are stopped outside the state
// lock, because stopping may wait for a callback that itself calls in here.
constexpr std::chrono::milliseconds FirstListingWait{2000};

// One BASS_RecordInit not yet freed, and the thread that made it.
struct TOpening {
    uint32_t Device;
    std::thread::id Thread;
};

// Lock covers just the three members named beside it; the atomics are read without it and Channels
// has a mutex of its own. BASS_RecordFree takes the registry's mutex while holding Lock, so code
// that runs inside the registry, such as a TakeIf predicate, must not take Lock.
struct TCoreState {
    std::mutex Lock;  // Initialised, Server, Openings
    bool Initialised = false;
    std::shared_ptr<TPulseServer> Server;
    std::vector<TOpening> Openings;  // in the order they were made
    std::atomic<uint32_t> RecBufferMs{2000};
    std::atomic<uint32_t> Unicode{0};
    std::atomic<uint32_t> SrcQuality{0};
    TChannelRegistry Channels;
};

// Set when the library loads and null again after unload; the functions below use it without a
// check, so they may run only between those two points.
TCoreState* GCore = nullptr;
// One number per thread: a failure inside a recording callback on the delivery thread does not
// change what the thread that started the recording reads.
thread_local int32_t TError = ZOR_BASS_OK;

// Stores the code and passes the result through, so a single return statement does both. T comes
// from the argument, which is why handle and count results are written 0u or as a typed constant.
template <class T>
T Fail(int32_t Code, T Result)
{
    TError = Code;
    return Result;
}

template <class T>
T Succeed(T Result)
{
    TError = ZOR_BASS_OK;
    return Result;
}

// The connection, made on first need and waited for once (bounded). Lock held.
std::shared_ptr<TPulseServer> ServerLocked()
{
    // BASS_Free empties this pointer, so the next call that needs the server builds a fresh one.
    // The wait runs with Lock held, so other calls that need Lock queue behind it for up to 2
    // seconds.
    if (!GCore->Server) {
        GCore->Server = std::make_shared<TPulseServer>();
        GCore->Server->WaitFirstAttempt(FirstListingWait);
    }
    return GCore->Server;
}

// Takes Lock itself and the mutex is not recursive: code already holding Lock must call
// ServerLocked. The returned pointer keeps the connection object alive even if BASS_Free runs
// meanwhile.
std::shared_ptr<TPulseServer> Server()
{
    std::lock_guard<std::mutex> Guard(GCore->Lock);
    return ServerLocked();
}

// The calling thread's current opening: the last one it made, so that a device another
// thread opens and frees meanwhile never takes over this thread's calls; for a thread that
// made none, the last one made at all (one thread may start what another opened, or free
// it). End when there is none. Lock held.
std::vector<TOpening>::iterator CurrentOpeningLocked()
{
    auto& Openings = GCore->Openings;
    const auto Self = std::this_thread::get_id();
    // Searches from the newest end. With openings (thread A, device 0), (B, 1), (A, 2), thread A
    // gets device 2, B gets 1, and a thread C with none gets the last entry, device 2. Once A
    // frees that one, A falls back to device 0.
    auto Own = std::find_if(Openings.rbegin(), Openings.rend(), [Self](const TOpening& O) { return O.Thread == Self; });
    // The base of a reverse iterator points one past the element it denotes, so stepping back once
    // gives a forward iterator that erase accepts.
    if (Own != Openings.rend())
        return std::prev(Own.base());
    return Openings.empty() ? Openings.end() : std::prev(Openings.end());
}

// Counts openings by whichever thread, unlike CurrentOpeningLocked, because a device stays in use
// until its last opening is gone.
bool IsOpenLocked(uint32_t Device)
{
    return std::any_of(GCore->Openings.begin(), GCore->Openings.end(),
                       [Device](const TOpening& O) { return O.Device == Device; });
}

// The current record device: its index and a copy of its entry. False with the error set.
bool CurrentDevice(uint32_t& Index, TPulseDevice& Device, std::shared_ptr<TPulseServer>& S)
{
    {
        // Lock is held only to pick the opening and share the server. The entry is looked up after
        // release, so an opening freed in between does not disturb this call, which goes on with
        // its own Index and S.
        std::lock_guard<std::mutex> Guard(GCore->Lock);
        const auto Current = CurrentOpeningLocked();
        if (Current == GCore->Openings.end())
            return Fail(ZOR_BASS_ERROR_NOTINIT, false);
        Index = Current->Device;
        S = ServerLocked();
    }
    auto D = S->Device(Index);
    if (!D)
        return Fail(ZOR_BASS_ERROR_DEVICE, false);
    Device = std::move(*D);
    return true;
}

bool IsRecordingOn(const TChannel& C, uint32_t Device)
{
    // The cast gives null for a push stream, so other kinds of channel are never matched.
    auto* R = dynamic_cast<const TPulseRecording*>(&C);
    return R && R->DeviceIndex() == Device;
}

// Call without Lock held: Stop joins a recording's delivery thread, and a callback running there
// may be waiting for Lock in a call such as BASS_RecordGetDevice. Clearing the list then drops
// these references, which may destroy the channels.
void StopAll(std::vector<std::shared_ptr<TChannel>>& Channels)
{
    for (auto& C : Channels)
        C->Stop();
    Channels.clear();
}

// Every API body runs guarded: nothing may throw across the C interface.
template <class T, class Body>
T Guarded(T FailValue, Body&& B) noexcept
{
    // The lambda's own Fail and Succeed set the error number on normal returns; only an exception
    // reaches the handlers, which report FailValue, the value each function uses for failure.
    try {
        return B();
    } catch (const std::bad_alloc&) {
        return Fail(ZOR_BASS_ERROR_MEM, FailValue);
    } catch (...) {
        return Fail(ZOR_BASS_ERROR_UNKNOWN, FailValue);
    }
}

__attribute__((constructor)) void CoreLoaded()
{
    CreateStringPool();
    GCore = new TCoreState;
}

__attribute__((destructor)) void CoreUnloaded()
{
    // Channels are stopped while the server still exists, since a recording needs its main loop to
    // disconnect. The string pool, created before the state, goes last and so outlives it.
    std::vector<std::shared_ptr<TChannel>> All = GCore->Channels.TakeIf([](const TChannel&) { return true; });
    StopAll(All);
    GCore->Server.reset();
    delete GCore;
    GCore = nullptr;
    DestroyStringPool();
}

}  // namespace

extern "C" {

// Lets channel classes report errors into TError, which is private to this file;
// TPulseRecording::GetData does so.
ZOR_BASS_API void ZorBass_SetError(int32_t code)
{
    TError = code;
}

ZOR_BASS_API ZorBassHandle ZorBass_NewHandle(void)
{
    return NewHandleNumber();
}

// Either output pointer may be null when the caller wants just the other value. A recording's
// handle fails like an unknown one, because the cast rejects it.
ZOR_BASS_API ZorBassBool ZorBass_PushStreamFormat(ZorBassHandle stream, uint32_t* freq, uint32_t* chans)
{
    auto P = std::dynamic_pointer_cast<TPushStream>(GCore->Channels.Find(stream));
    if (!P)
        return Fail(ZOR_BASS_ERROR_HANDLE, 0);
    if (freq)
        *freq = P->Freq();
    if (chans)
        *chans = P->Chans();
    return Succeed(1);
}

ZOR_BASS_API ZorBassBool ZorBass_AttachTap(ZorBassHandle stream, const ZorBassTap* tap)
{
    return Guarded<ZorBassBool>(0, [&]() -> ZorBassBool {
        auto P = std::dynamic_pointer_cast<TPushStream>(GCore->Channels.Find(stream));
        if (!P)
            return Fail(ZOR_BASS_ERROR_HANDLE, 0);
        // Both callbacks are required up front, so a tap with one missing is refused before it
        // reaches the stream.
        if (!tap || !tap->Feed || !tap->Freed)
            return Fail(ZOR_BASS_ERROR_ILLPARAM, 0);
        P->Attach(*tap);
        return Succeed(1);
    });
}

// An unknown handle is silently ignored and the error number stays as it was, so detaching after
// the stream was freed is harmless to the caller's error state.
ZOR_BASS_API void ZorBass_DetachTap(ZorBassHandle stream, uintptr_t self)
{
    if (auto P = std::dynamic_pointer_cast<TPushStream>(GCore->Channels.Find(stream)))
        P->Detach(self);
}

ZOR_BASS_API uint32_t BASS_GetVersion(void)
{
    return ZOR_BASS_VERSION;
}

// Reading does not reset the number; it stays until this thread's next call that sets one.
ZOR_BASS_API int32_t BASS_ErrorGetCode(void)
{
    return TError;
}

ZOR_BASS_API ZorBassBool BASS_SetConfig(uint32_t option, uint32_t value)
{
    switch (option) {
    case ZOR_BASS_CONFIG_REC_BUFFER:
        // Both ends are allowed: 1000 and 10000 pass, 999 and 10001 fail and leave the old value.
        // BASS_RecordStart copies the setting, so a change affects later recordings and not
        // running ones.
        if (value < 1000 || value > 10000)
            return Fail(ZOR_BASS_ERROR_ILLPARAM, 0);
        GCore->RecBufferMs = value;
        return Succeed(1);
    case ZOR_BASS_CONFIG_UNICODE:
        GCore->Unicode = value;
        return Succeed(1);
    case ZOR_BASS_CONFIG_SRC_QUALITY:
        GCore->SrcQuality = value;
        return Succeed(1);
    default:
        return Fail(ZOR_BASS_ERROR_CONFIG, 0);
    }
}

ZOR_BASS_API ZorBassBool BASS_Init(int32_t device, uint32_t, uint32_t, uintptr_t, const void*)
{
    return Guarded<ZorBassBool>(0, [&]() -> ZorBassBool {
        // Just 0 and -1 are accepted as device numbers; the remaining four arguments are ignored.
        if (device != 0 && device != -1)
            return Fail(ZOR_BASS_ERROR_DEVICE, 0);
        std::lock_guard<std::mutex> Guard(GCore->Lock);
        if (GCore->Initialised)
            return Fail(ZOR_BASS_ERROR_ALREADY, 0);
        // Comes before the flag is set, so if making the server throws, Initialised stays false
        // and the call can be repeated.
        ServerLocked();
        GCore->Initialised = true;
        return Succeed(1);
    });
}

ZOR_BASS_API ZorBassBool BASS_Free(void)
{
    return Guarded<ZorBassBool>(0, [&]() -> ZorBassBool {
        std::shared_ptr<TPulseServer> Old;
        {
            // State is reset under Lock, but the old server is only moved aside: stopping
            // recordings and disconnecting happen after release. Openings of every thread go, not
            // just the caller's.
            std::lock_guard<std::mutex> Guard(GCore->Lock);
            if (!GCore->Initialised)
                return Fail(ZOR_BASS_ERROR_NOTINIT, 0);
            GCore->Initialised = false;
            GCore->Openings.clear();
            Old = std::move(GCore->Server);
        }
        // Push streams do not depend on the server and stay registered with their handles valid.
        auto Recordings = GCore->Channels.TakeIf([](const TChannel& C) { return dynamic_cast<const TPulseRecording*>(&C) != nullptr; });
        StopAll(Recordings);
        Old.reset();  // disconnects once no recording holds it
        return Succeed(1);
    });
}

ZOR_BASS_API ZorBassHandle BASS_StreamCreate(uint32_t freq, uint32_t chans, uint32_t flags, ZorBassStreamProc* proc, void*)
{
    return Guarded<ZorBassHandle>(0, [&]() -> ZorBassHandle {
        const auto ProcValue = reinterpret_cast<uintptr_t>(proc);
        // The push marker is also accepted as 32 one-bits zero-extended to a 64-bit pointer, as a
        // caller passing a 32-bit -1 would produce it.
        const bool Push = proc == ZOR_BASS_STREAMPROC_PUSH || ProcValue == 0xFFFFFFFFu;
        // The flags must be exactly the decode flag: leaving it out fails, and so does any further
        // bit beside it.
        if (!Push || !(flags & ZOR_BASS_STREAM_DECODE) || (flags & ~ZOR_BASS_STREAM_DECODE))
            return Fail(ZOR_BASS_ERROR_ILLPARAM, 0u);
        if (freq < 1 || freq > 384000 || chans < 1 || chans > 8)
            return Fail(ZOR_BASS_ERROR_FORMAT, 0u);
        auto S = std::make_shared<TPushStream>(NewHandleNumber(), freq, chans);
        // Read before the move below, which leaves S empty.
        const ZorBassHandle H = S->Handle();
        GCore->Channels.Add(std::move(S));
        return Succeed(H);
    });
}

ZOR_BASS_API ZorBassBool BASS_StreamFree(ZorBassHandle handle)
{
    return Guarded<ZorBassBool>(0, [&]() -> ZorBassBool {
        // Taking it out of the registry first means later lookups fail at once, while a call
        // already running keeps its own reference. Of two threads freeing the same handle, one
        // gets the channel and the other the handle error.
        auto C = GCore->Channels.Take(handle);
        if (!C)
            return Fail(ZOR_BASS_ERROR_HANDLE, 0);
        if (auto P = std::dynamic_pointer_cast<TPushStream>(C))
            P->ReleaseTaps();  // attached encoders finish their files now
        C->Stop();
        return Succeed(1);
    });
}

ZOR_BASS_API uint32_t BASS_StreamPutData(ZorBassHandle handle, const void* buffer, uint32_t length)
{
    return Guarded<uint32_t>(ZOR_BASS_FAIL32, [&]() -> uint32_t {
        auto P = std::dynamic_pointer_cast<TPushStream>(GCore->Channels.Find(handle));
        if (!P)
            return Fail(ZOR_BASS_ERROR_HANDLE, ZOR_BASS_FAIL32);
        // A null buffer is allowed with length 0; only a null with bytes to read is refused.
        if (!buffer && length > 0)
            return Fail(ZOR_BASS_ERROR_ILLPARAM, ZOR_BASS_FAIL32);
        return Succeed(P->Put(buffer, length));
    });
}

ZOR_BASS_API ZorBassBool BASS_RecordGetDeviceInfo(uint32_t device, ZorBassDeviceInfo* info)
{
    return Guarded<ZorBassBool>(0, [&]() -> ZorBassBool {
        if (!info)
            return Fail(ZOR_BASS_ERROR_ILLPARAM, 0);
        auto S = Server();
        auto D = S->Device(device);
        if (!D)
            return Fail(ZOR_BASS_ERROR_DEVICE, 0);
        uint32_t Flags = 0;
        // A device that is known but currently absent still succeeds here, with the enabled flag
        // left clear.
        if (D->Present)
            Flags |= ZOR_BASS_DEVICE_ENABLED;
        if (S->IsDefault(device))
            Flags |= ZOR_BASS_DEVICE_DEFAULT;
        if (D->Monitor)
            Flags |= ZOR_BASS_DEVICE_MONITOR;
        {
            // Taken only now, because Server() above locks the same mutex.
            std::lock_guard<std::mutex> Guard(GCore->Lock);
            if (IsOpenLocked(device))
                Flags |= ZOR_BASS_DEVICE_INIT;
        }
        // The caller receives bare pointers, so the text behind NameC and DriverC must outlive D,
        // which ends with this call.
        info->name = D->NameC;
        info->driver = D->DriverC;
        info->flags = Flags;
        return Succeed(1);
    });
}

ZOR_BASS_API ZorBassBool BASS_RecordInit(int32_t device)
{
    return Guarded<ZorBassBool>(0, [&]() -> ZorBassBool {
        auto S = Server();
        int Index = device;
        // Only -1 asks for the default, and having none gives NOTAVAIL. Other negatives, such as
        // -2, fail with the device error below, before the cast could turn them into huge indexes.
        if (device == -1) {
            Index = S->DefaultDevice();
            if (Index < 0)
                return Fail(ZOR_BASS_ERROR_NOTAVAIL, 0);
        }
        if (Index < 0)
            return Fail(ZOR_BASS_ERROR_DEVICE, 0);
        auto D = S->Device(static_cast<uint32_t>(Index));
        if (!D)
            return Fail(ZOR_BASS_ERROR_DEVICE, 0);
        if (!D->Present)
            return Fail(ZOR_BASS_ERROR_NOTAVAIL, 0);
        std::lock_guard<std::mutex> Guard(GCore->Lock);
        // Opening a device twice adds two entries, and each needs its own BASS_RecordFree. The new
        // entry becomes this thread's current opening at once.
        GCore->Openings.push_back({static_cast<uint32_t>(Index), std::this_thread::get_id()});
        return Succeed(1);
    });
}

ZOR_BASS_API uint32_t BASS_RecordGetDevice(void)
{
    std::lock_guard<std::mutex> Guard(GCore->Lock);
    const auto Current = CurrentOpeningLocked();
    if (Current == GCore->Openings.end())
        return Fail(ZOR_BASS_ERROR_NOTINIT, ZOR_BASS_FAIL32);
    return Succeed(Current->Device);
}

ZOR_BASS_API ZorBassBool BASS_RecordFree(void)
{
    return Guarded<ZorBassBool>(0, [&]() -> ZorBassBool {
        std::vector<std::shared_ptr<TChannel>> Recordings;
        {
            std::lock_guard<std::mutex> Guard(GCore->Lock);
            const auto Current = CurrentOpeningLocked();
            if (Current == GCore->Openings.end())
                return Fail(ZOR_BASS_ERROR_NOTINIT, 0);
            // Copied out first, since erase invalidates Current.
            const uint32_t Device = Current->Device;
            // With device 3 opened twice, the first free removes one entry and IsOpenLocked still
            // finds the other, so its recordings run on; the second free finds none and takes
            // them.
            GCore->Openings.erase(Current);
            // Taken under the lock: a recording on an opening of the device made after this
            // free is never among them.
            if (!IsOpenLocked(Device))
                Recordings = GCore->Channels.TakeIf([Device](const TChannel& C) { return IsRecordingOn(C, Device); });
        }
        // Lock is already released here, so a callback still in progress can finish its own calls
        // before its thread is joined.
        StopAll(Recordings);
        return Succeed(1);
    });
}

ZOR_BASS_API ZorBassBool BASS_RecordGetInfo(ZorBassRecordInfo* info)
{
    return Guarded<ZorBassBool>(0, [&]() -> ZorBassBool {
        if (!info)
            return Fail(ZOR_BASS_ERROR_ILLPARAM, 0);
        uint32_t Index;
        TPulseDevice D;
        std::shared_ptr<TPulseServer> S;
        // CurrentDevice has already set the error number, so a plain 0 is returned.
        if (!CurrentDevice(Index, D, S))
            return 0;
        // Clears the members not filled in below, so the caller reads no leftovers. The ports
        // count as inputs, and singlein is 1 because a device has a single ActivePort.
        std::memset(info, 0, sizeof(*info));
        info->inputs = static_cast<uint32_t>(D.Ports.size());
        info->singlein = 1;
        info->freq = D.Rate;
        info->chans = D.Channels;
        return Succeed(1);
    });
}

ZOR_BASS_API const char* BASS_RecordGetInputName(int32_t input)
{
    return Guarded<const char*>(nullptr, [&]() -> const char* {
        uint32_t Index;
        TPulseDevice D;
        std::shared_ptr<TPulseServer> S;
        if (!CurrentDevice(Index, D, S))
            return nullptr;
        // The sign is tested before the cast, which would otherwise turn a negative input into a
        // huge index.
        if (input < 0 || static_cast<size_t>(input) >= D.Ports.size())
            return Fail(ZOR_BASS_ERROR_NOINPUT, static_cast<const char*>(nullptr));
        return Succeed(D.Ports[static_cast<size_t>(input)].Description);
    });
}

ZOR_BASS_API ZorBassBool BASS_RecordSetInput(int32_t input, uint32_t flags, float volume)
{
    return Guarded<ZorBassBool>(0, [&]() -> ZorBassBool {
        uint32_t Index;
        TPulseDevice D;
        std::shared_ptr<TPulseServer> S;
        if (!CurrentDevice(Index, D, S))
            return 0;
        if (!D.Present)
            return Fail(ZOR_BASS_ERROR_NOTAVAIL, 0);
        // Input -1 means the device as a whole and is valid even with no ports; with 2 ports the
        // accepted range is -1 to 1.
        if (input < -1 || (input >= 0 && static_cast<size_t>(input) >= D.Ports.size()))
            return Fail(ZOR_BASS_ERROR_NOINPUT, 0);
        // The port is switched only on request and only if it is not active already. For -1 the on
        // flag has no effect.
        if (input >= 0 && (flags & ZOR_BASS_INPUT_ON) && D.ActivePort != input) {
            const int32_t E = S->SetActivePort(D.SourceName, D.Ports[static_cast<size_t>(input)].Name);
            if (E != ZOR_BASS_OK)
                return Fail(E, 0);
        }
        // A negative volume means leave it alone. The volume belongs to the source, so the input
        // number makes no difference to it. If the port switch failed, this step is not reached;
        // if this step fails, a switch already made stays.
        if (volume >= 0.0f) {
            const int32_t E = S->SetVolume(D.SourceName, volume, D.VolumeChannels);
            if (E != ZOR_BASS_OK)
                return Fail(E, 0);
        }
        return Succeed(1);
    });
}

ZOR_BASS_API uint32_t BASS_RecordGetInput(int32_t input, float* volume)
{
    return Guarded<uint32_t>(ZOR_BASS_INPUT_ERROR, [&]() -> uint32_t {
        uint32_t Index;
        TPulseDevice D;
        std::shared_ptr<TPulseServer> S;
        if (!CurrentDevice(Index, D, S))
            return ZOR_BASS_INPUT_ERROR;
        if (input < -1 || (input >= 0 && static_cast<size_t>(input) >= D.Ports.size()))
            return Fail(ZOR_BASS_ERROR_NOINPUT, ZOR_BASS_INPUT_ERROR);
        // This is the device's volume, the same for each input, taken from the copied entry.
        if (volume)
            *volume = D.Volume;
        // Port flags make no sense for the device as a whole, so 0 is returned as a success;
        // errors are told apart by ZOR_BASS_INPUT_ERROR.
        if (input == -1)
            return Succeed(0u);
        uint32_t Flags = 0;
        if (!D.Ports[static_cast<size_t>(input)].Available)
            Flags |= ZOR_BASS_INPUT_OFF;
        if (D.ActivePort == input)
            Flags |= ZOR_BASS_INPUT_ACTIVE;
        return Succeed(Flags);
    });
}

ZOR_BASS_API ZorBassHandle BASS_RecordStart(uint32_t freq, uint32_t chans, uint32_t flags, ZorBassRecordProc* proc, void* user)
{
    return Guarded<ZorBassHandle>(0, [&]() -> ZorBassHandle {
        // Samples are always 16-bit, as the stream is opened with PA_SAMPLE_S16LE, so no flag can
        // ask for another format.
        if (flags != 0)
            return Fail(ZOR_BASS_ERROR_FORMAT, 0u);
        if (freq < 1 || freq > 384000 || chans < 1 || chans > 8)
            return Fail(ZOR_BASS_ERROR_FORMAT, 0u);
        uint32_t Index;
        TPulseDevice D;
        std::shared_ptr<TPulseServer> S;
        if (!CurrentDevice(Index, D, S))
            return 0u;
        if (!D.Present)
            return Fail(ZOR_BASS_ERROR_NOTAVAIL, 0u);
        TPulseRecording::TParams P;
        P.Source = D.SourceName;
        P.DeviceIndex = Index;
        P.Freq = freq;
        P.Chans = chans;
        // With a callback, a delivery thread pushes the data and GetData is refused; with null,
        // the caller polls BASS_ChannelGetData instead.
        P.Proc = proc;
        P.User = user;
        // At the default 2000 ms, polled 44100 Hz stereo gets a ring of 88200 frames of 4 bytes,
        // 352800 bytes. With a callback the ring covers at least 10000 ms whatever is set here.
        P.BufferMs = GCore->RecBufferMs;
        int32_t Error = ZOR_BASS_OK;
        // Drawn before Start because the delivery thread passes it to the callback, possibly
        // before Start returns. If Start fails, the number is simply not used.
        const ZorBassHandle H = NewHandleNumber();
        auto R = TPulseRecording::Start(S, H, P, Error);
        if (!R)
            return Fail(Error, 0u);
        GCore->Channels.Add(std::move(R));
        return Succeed(H);
    });
}

ZOR_BASS_API uint32_t BASS_ChannelIsActive(ZorBassHandle handle)
{
    return Guarded<uint32_t>(ZOR_BASS_ACTIVE_STOPPED, [&]() -> uint32_t {
        auto C = GCore->Channels.Find(handle);
        // An unknown handle and a finished recording both return STOPPED; only the error number
        // tells them apart.
        if (!C)
            return Fail(ZOR_BASS_ERROR_HANDLE, ZOR_BASS_ACTIVE_STOPPED);
        return Succeed(C->IsActive());
    });
}

ZOR_BASS_API ZorBassBool BASS_ChannelGetAttribute(ZorBassHandle handle, uint32_t attrib, float* value)
{
    return Guarded<ZorBassBool>(0, [&]() -> ZorBassBool {
        auto C = GCore->Channels.Find(handle);
        if (!C)
            return Fail(ZOR_BASS_ERROR_HANDLE, 0);
        // Only recordings have this attribute: the fragment size the server granted, in bytes,
        // which can be larger than the 100 ms asked for.
        auto* R = dynamic_cast<const TPulseRecording*>(C.get());
        if (!R || attrib != ZOR_BASS_ATTRIB_FRAGMENT || !value)
            return Fail(ZOR_BASS_ERROR_ILLPARAM, 0);
        *value = static_cast<float>(R->FragmentBytes());
        return Succeed(1);
    });
}

ZOR_BASS_API ZorBassBool BASS_ChannelStop(ZorBassHandle handle)
{
    return Guarded<ZorBassBool>(0, [&]() -> ZorBassBool {
        std::shared_ptr<TChannel> C;
        if (auto P = std::dynamic_pointer_cast<TPushStream>(GCore->Channels.Find(handle))) {
            P->Stop();  // a push stream stays: only its pending data goes
            return Succeed(1);
        }
        // A recording leaves the registry when stopped, so its handle is dead afterwards and a
        // second stop fails with the handle error, whereas a push stream can be stopped
        // repeatedly.
        C = GCore->Channels.Take(handle);
        if (!C)
            return Fail(ZOR_BASS_ERROR_HANDLE, 0);
        C->Stop();
        return Succeed(1);
    });
}

ZOR_BASS_API uint32_t BASS_ChannelGetData(ZorBassHandle handle, void* buffer, uint32_t length)
{
    return Guarded<uint32_t>(ZOR_BASS_FAIL32, [&]() -> uint32_t {
        auto C = GCore->Channels.Find(handle);
        if (!C)
            return Fail(ZOR_BASS_ERROR_HANDLE, ZOR_BASS_FAIL32);
        // Not wrapped in Succeed: GetData sets the error number itself, and wrapping it would wipe
        // the code that explains a failure, such as ENDED.
        return C->GetData(buffer, length);
    });
}

}  // extern "C"
