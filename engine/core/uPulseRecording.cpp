// Recording channel on a PulseAudio record stream.
#include "uPulseRecording.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "uPulseServer.h"
#include "zor_bass_internal.h"

namespace {

constexpr std::chrono::milliseconds StartTimeout{3000};
constexpr pa_usec_t PeriodUsec = 100 * PA_USEC_PER_MSEC;  // delivery block and server fragment
// The ring between the server and the delivery thread of a recording with a callback. A
// source may hand over seconds at once (a writer's burst, a catch-up after a stall), and the
// ring must take all of it while the delivery thread hands it on: the server is told to hold
// no more than this for us, so whatever it sends at once fits.
constexpr uint32_t DeliveryRingMs = 10000;

uint32_t RingMs(const TPulseRecording::TParams& Params)
{
    return Params.Proc ? std::max(Params.BufferMs, DeliveryRingMs) : std::max<uint32_t>(Params.BufferMs, 1000);
}

}  // namespace

TPulseRecording::TPulseRecording(ZorBassHandle Handle, std::shared_ptr<TPulseServer> Server, const TParams& Params)
    : TChannel(Handle), FServer(std::move(Server)), FParams(Params), FFrameBytes(Params.Chans * 2),
      FRing(static_cast<size_t>(uint64_t(Params.Freq) * RingMs(Params) / 1000) * Params.Chans * 2, Params.Chans * 2)
{
    FBlockBytes = std::max<size_t>(1, Params.Freq / 10) * FFrameBytes;
}

TPulseRecording::~TPulseRecording() { TPulseRecording::Stop(); }

std::shared_ptr<TPulseRecording> TPulseRecording::Start(std::shared_ptr<TPulseServer> Server, ZorBassHandle Handle,
                                                        const TParams& Params, int32_t& Error)
{
    auto R = std::make_shared<TPulseRecording>(Handle, Server, Params);
    TPulseMainLoop& Loop = Server->Loop();
    {
        TPulseLock Guard(Loop);
        pa_context* C = Server->ReadyContext();
        if (!C) {
            Error = ZOR_BASS_ERROR_NOTAVAIL;
            return nullptr;
        }
        pa_sample_spec Spec;
        Spec.format = PA_SAMPLE_S16LE;
        Spec.rate = Params.Freq;
        Spec.channels = static_cast<uint8_t>(Params.Chans);
        pa_channel_map Map;
        pa_channel_map_init_extend(&Map, Spec.channels, PA_CHANNEL_MAP_DEFAULT);
        R->FStream = pa_stream_new(C, "ZORVigil captura", &Spec, &Map);
        if (!R->FStream) {
            std::fprintf(stderr, "zor-bass: pa_stream_new failed: %s\n", pa_strerror(pa_context_errno(C)));
            Error = ZOR_BASS_ERROR_FORMAT;
            return nullptr;
        }
        pa_stream_set_state_callback(R->FStream, OnState, R.get());
        pa_stream_set_read_callback(R->FStream, OnRead, R.get());
        pa_buffer_attr Attr;
        Attr.maxlength = Params.Proc ? static_cast<uint32_t>(R->FRing.Capacity()) : static_cast<uint32_t>(-1);
        Attr.tlength = static_cast<uint32_t>(-1);
        Attr.prebuf = static_cast<uint32_t>(-1);
        Attr.minreq = static_cast<uint32_t>(-1);
        Attr.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(PeriodUsec, &Spec));
        // Stay on this source: when it goes away the recording ends instead of silently
        // recording another device. Suspension does not fail the stream (it only stalls).
        const auto Flags = static_cast<pa_stream_flags_t>(PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY);
        if (pa_stream_connect_record(R->FStream, Params.Source.c_str(), &Attr, Flags) < 0) {
            std::fprintf(stderr, "zor-bass: pa_stream_connect_record failed: %s\n", pa_strerror(pa_context_errno(C)));
            Error = ZOR_BASS_ERROR_SERVER;
            return nullptr;  // the destructor releases the stream
        }
        pa_stream* S = R->FStream;
        Loop.WaitUntil([S] { return pa_stream_get_state(S) != PA_STREAM_CREATING; }, StartTimeout);
        const pa_stream_state_t State = pa_stream_get_state(S);
        if (State != PA_STREAM_READY) {
            if (State == PA_STREAM_CREATING) {
                Error = ZOR_BASS_ERROR_TIMEOUT;
            } else {
                const int Why = pa_context_errno(C);
                std::fprintf(stderr, "zor-bass: record stream on %s failed: %s\n", Params.Source.c_str(), pa_strerror(Why));
                Error = Why == PA_ERR_NOENTITY ? ZOR_BASS_ERROR_NOTAVAIL : ZOR_BASS_ERROR_SERVER;
            }
            return nullptr;
        }
        // What the server really hands over at once: a source with a fixed block (a sine
        // generator's 2 s) gets that block whatever fragment was asked for.
        if (const pa_buffer_attr* Granted = pa_stream_get_buffer_attr(S))
            R->FFragmentBytes = Granted->fragsize;
    }
    if (Params.Proc)
        R->FThread = std::thread(&TPulseRecording::DeliveryLoop, R.get(), R);
    Error = ZOR_BASS_OK;
    return R;
}

void TPulseRecording::Disconnect()
{
    TPulseLock Guard(FServer->Loop());
    if (!FStream)
        return;
    // Callbacks are cleared first, so the disconnect below cannot re-enter OnState and no later
    // event can reach a destroyed object through the raw pointer.
    pa_stream_set_state_callback(FStream, nullptr, nullptr);
    pa_stream_set_read_callback(FStream, nullptr, nullptr);
    if (pa_stream_get_state(FStream) == PA_STREAM_READY)
        pa_stream_disconnect(FStream);
    pa_stream_unref(FStream);
    FStream = nullptr;
}

void TPulseRecording::OnState(pa_stream* Stream, void* User)
{
    auto* Self = static_cast<TPulseRecording*>(User);
    const pa_stream_state_t State = pa_stream_get_state(Stream);
    if (State == PA_STREAM_FAILED || State == PA_STREAM_TERMINATED) {
        {
            // The flag is atomic, yet it is set under the lock: otherwise the delivery thread
            // could test it, miss the change and go to sleep just after the notification.
            std::lock_guard<std::mutex> Guard(Self->FRingLock);
            Self->FEnded = true;
        }
        Self->FRingCv.notify_all();
    }
    Self->FServer->Loop().Signal();
}

void TPulseRecording::OnRead(pa_stream* Stream, size_t, void* User)
{
    auto* Self = static_cast<TPulseRecording*>(User);
    for (;;) {
        const void* Data = nullptr;
        size_t Length = 0;
        if (pa_stream_peek(Stream, &Data, &Length) < 0)
            return;
        if (Length == 0)
            return;  // nothing (more) to read
        // Data null with a length is a hole: it becomes silence, never a gap.
        Self->Store(Data, Length);
        // Data points into the stream's own buffer and is valid only until this drop, so Store
        // must copy it first. The drop also moves the next peek on to the following fragment.
        pa_stream_drop(Stream);
    }
}

// A full ring overwrites its oldest bytes, so a slow reader loses old audio and does not hold up
// the loop thread.
void TPulseRecording::Store(const void* Data, size_t Length)
{
    {
        std::lock_guard<std::mutex> Guard(FRingLock);
        FRing.Write(Data, Length);
    }
    FRingCv.notify_one();
}

void TPulseRecording::DeliveryLoop(std::shared_ptr<TPulseRecording> Self)
{
    std::vector<uint8_t> Block(FBlockBytes);
    for (;;) {
        size_t N = 0;
        {
            std::unique_lock<std::mutex> Guard(FRingLock);
            FRingCv.wait(Guard, [this] { return FStopping || FEnded || FRing.Count() >= FFrameBytes; });
            // Stop wins over buffered data, which is discarded. FEnded does not: the loop goes on
            // until less than a whole frame is left, and then the read returns 0.
            if (FStopping)
                break;
            N = FRing.Read(Block.data(), FBlockBytes);
            if (N == 0)
                break;  // ended and nothing left to deliver
        }
        // Called without FRingLock, so the loop thread can keep storing while the callback works.
        // N may be shorter than a block, but it is a whole number of frames.
        if (!FParams.Proc(Handle(), Block.data(), static_cast<uint32_t>(N), FParams.User)) {
            {
                std::lock_guard<std::mutex> Guard(FRingLock);
                FEnded = true;
            }
            // Must run after FRingLock is released: it waits for the loop lock, whose holder may
            // be in Store waiting for FRingLock.
            Disconnect();
            break;
        }
    }
    // Self goes out of scope here: the recording may end its life on this thread.
    Self.reset();
}

uint32_t TPulseRecording::IsActive()
{
    return (FEnded || FStopping) ? ZOR_BASS_ACTIVE_STOPPED : ZOR_BASS_ACTIVE_PLAYING;
}

// The flag and notification come before the join, or the delivery thread could sleep on. No lock
// is held while joining, since that thread may need either one to finish. A repeated call finds no
// stream and no joinable thread.
void TPulseRecording::Stop()
{
    {
        std::lock_guard<std::mutex> Guard(FRingLock);
        FStopping = true;
    }
    FRingCv.notify_all();
    Disconnect();
    if (FThread.joinable()) {
        // Called from inside the recording's own callback: that call is the last one.
        if (FThread.get_id() == std::this_thread::get_id())
            FThread.detach();
        else
            FThread.join();
    }
}

uint32_t TPulseRecording::GetData(void* Buffer, uint32_t Length)
{
    if (FParams.Proc) {
        ZorBass_SetError(ZOR_BASS_ERROR_NOTAVAIL);  // the data goes to the callback
        return ZOR_BASS_FAIL32;
    }
    std::lock_guard<std::mutex> Guard(FRingLock);
    // Does not wait for data. With 4-byte frames, a Length of 10 yields at most 8 bytes. Whole
    // frames left after the end are still handed out before the ended error appears.
    const size_t N = FRing.Read(Buffer, Length);
    if (N == 0) {
        if (FEnded || FStopping) {
            ZorBass_SetError(ZOR_BASS_ERROR_ENDED);
            return ZOR_BASS_FAIL32;
        }
        ZorBass_SetError(ZOR_BASS_OK);
        return 0;
    }
    ZorBass_SetError(ZOR_BASS_OK);
    return static_cast<uint32_t>(N);
}
