// Connection to the PulseAudio server (with reconnect) and the device table it maintains.
#include "uPulseServer.h"

#include <algorithm>
#include <cstdio>

#include "uStringPool.h"
#include "zor_bass.h"

namespace {

// A PulseAudio context is kept connected on a loop thread, and its callbacks maintain a device
// table that other threads read. When the context becomes ready it subscribes to changes and
// requests the default source and the full source list; each answer is merged by source name. A
// failure marks the devices absent and arms a timer, which drops the old context and connects
// again. Connection state belongs to the loop lock and the table to FTableLock, so table readers
// do not wait for server traffic. Port and volume changes are sent under the loop lock and wait
// for the server's answer.
constexpr std::chrono::milliseconds ReconnectDelay{500};
constexpr std::chrono::milliseconds OperationTimeout{3000};

void LogPulseFailure(const char* Call, pa_context* Context)
{
    std::fprintf(stderr, "zor-bass: %s failed: %s\n", Call, Context ? pa_strerror(pa_context_errno(Context)) : "?");
}

}  // namespace

TPulseServer::TPulseServer()
{
    TPulseLock Guard(FLoop);
    Connect();
}

TPulseServer::~TPulseServer()
{
    {
        TPulseLock Guard(FLoop);
        // Set before the context is dropped, so nothing from here on can arm a new reconnect
        // timer. The scope then gives up the lock before the loop thread is stopped, as that
        // thread may need it to finish.
        FShuttingDown = true;
        if (FReconnect) {
            FLoop.Api()->time_free(FReconnect);
            FReconnect = nullptr;
        }
        DropContext();
    }
    // FLoop's destructor stops the loop thread.
}

// Expects FContext to be null, or the old context would leak. The constructor starts with none,
// and the reconnect timer calls DropContext first.
void TPulseServer::Connect()
{
    FContext = pa_context_new(FLoop.Api(), "ZORVigil");
    if (!FContext) {
        std::fprintf(stderr, "zor-bass: pa_context_new failed\n");
        FFirstAttemptDone = true;
        ScheduleReconnect();
        return;
    }
    pa_context_set_state_callback(FContext, OnContextState, this);
    pa_context_set_subscribe_callback(FContext, OnSubscription, this);
    // Never start a server of our own: with none reachable there are simply no devices.
    if (pa_context_connect(FContext, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        DropContext();
        // A failed attempt also counts as done, so WaitFirstAttempt need not use up its timeout
        // when no server is reachable.
        FFirstAttemptDone = true;
        FLoop.Signal();
        ScheduleReconnect();
    }
}

void TPulseServer::DropContext()
{
    if (!FContext)
        return;
    // Without this, the disconnect would report a terminated context to OnContextState, which
    // would schedule another reconnect.
    pa_context_set_state_callback(FContext, nullptr, nullptr);
    pa_context_set_subscribe_callback(FContext, nullptr, nullptr);
    pa_context_disconnect(FContext);
    pa_context_unref(FContext);
    FContext = nullptr;
    FReady = false;
    FListing = false;
}

// A non-null FReconnect means a timer is pending, so several failure reports for one attempt lead
// to a single retry.
void TPulseServer::ScheduleReconnect()
{
    if (FShuttingDown || FReconnect)
        return;
    struct timeval When;
    // The timer takes an absolute wall-clock time. The delay is 500 * 1000 microseconds, so a call
    // at 12.7 s fires at 13.2 s.
    pa_timeval_add(pa_gettimeofday(&When), static_cast<pa_usec_t>(ReconnectDelay.count()) * PA_USEC_PER_MSEC);
    FReconnect = FLoop.Api()->time_new(FLoop.Api(), &When, OnReconnectTimer, this);
}

void TPulseServer::OnReconnectTimer(pa_mainloop_api* Api, pa_time_event* Event, const struct timeval*, void* User)
{
    auto* Self = static_cast<TPulseServer*>(User);
    Api->time_free(Event);
    // Cleared before Connect, because ScheduleReconnect would otherwise take the freed event for a
    // pending timer and a second failure would end the retries.
    Self->FReconnect = nullptr;
    if (Self->FShuttingDown)
        return;
    // The failed context is released here, outside its own callbacks.
    Self->DropContext();
    Self->Connect();
}

void TPulseServer::OnContextState(pa_context* Context, void* User)
{
    auto* Self = static_cast<TPulseServer*>(User);
    switch (pa_context_get_state(Context)) {
    case PA_CONTEXT_READY: {
        Self->FReady = true;
        Self->FListing = true;
        // Subscribing comes before listing, so a source that changes while the list is on its way
        // still produces an event. Releasing an operation right after the request does not cancel
        // it; its callback still runs.
        pa_operation* Op = pa_context_subscribe(
            Context, static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER),
            nullptr, nullptr);
        if (Op)
            pa_operation_unref(Op);
        else
            LogPulseFailure("pa_context_subscribe", Context);
        if ((Op = pa_context_get_server_info(Context, OnServerInfo, Self)))
            pa_operation_unref(Op);
        if ((Op = pa_context_get_source_info_list(Context, OnSourceInfo, Self)))
            pa_operation_unref(Op);
        else {
            LogPulseFailure("pa_context_get_source_info_list", Context);
            // With no listing under way no end marker will arrive, so the first attempt has to be
            // closed here.
            Self->FListing = false;
            Self->FFirstAttemptDone = true;
        }
        break;
    }
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        // Only the loss of a working connection is logged. Failed retries, which come every half
        // second, stay silent.
        if (Self->FReady)
            LogPulseFailure("sound server connection", Context);
        Self->FReady = false;
        Self->FListing = false;
        Self->FFirstAttemptDone = true;
        // Entries keep their positions, so an index held by a caller still refers to the same
        // source after a reconnect.
        Self->MarkAllAbsent();
        Self->ScheduleReconnect();
        break;
    default:
        break;
    }
    Self->FLoop.Signal();
}

void TPulseServer::OnSubscription(pa_context* Context, pa_subscription_event_type_t Type, uint32_t Index, void* User)
{
    auto* Self = static_cast<TPulseServer*>(User);
    const auto Facility = Type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const auto Kind = Type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    pa_operation* Op = nullptr;
    if (Facility == PA_SUBSCRIPTION_EVENT_SOURCE) {
        // A removed source can no longer be queried, so it is matched by its server index alone.
        // That index is then invalidated, so a later event cannot match the absent entry.
        if (Kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
            std::lock_guard<std::mutex> Guard(Self->FTableLock);
            for (auto& D : Self->FDevices)
                if (D.Present && D.PaIndex == Index) {
                    D.Present = false;
                    D.PaIndex = PA_INVALID_INDEX;
                }
        } else {
            Op = pa_context_get_source_info_by_index(Context, Index, OnSourceChanged, Self);
        }
    } else if (Facility == PA_SUBSCRIPTION_EVENT_SERVER) {
        Op = pa_context_get_server_info(Context, OnServerInfo, Self);
    }
    if (Op)
        pa_operation_unref(Op);
    Self->FLoop.Signal();
}

void TPulseServer::OnSourceInfo(pa_context*, const pa_source_info* Info, int Eol, void* User)
{
    auto* Self = static_cast<TPulseServer*>(User);
    // Eol is nonzero both at the end of the list and on an error, and Info is not usable in either
    // case. Both close the first attempt.
    if (Eol) {
        if (Self->FListing) {
            Self->FListing = false;
            Self->FFirstAttemptDone = true;
        }
        Self->FLoop.Signal();
        return;
    }
    if (Info)
        Self->StoreSource(*Info);
}

// Kept apart from OnSourceInfo because a query for one source also ends with an Eol call, which
// must not be taken for the end of the full listing.
void TPulseServer::OnSourceChanged(pa_context*, const pa_source_info* Info, int Eol, void* User)
{
    auto* Self = static_cast<TPulseServer*>(User);
    if (!Eol && Info)
        Self->StoreSource(*Info);
    Self->FLoop.Signal();
}

// The entry is built before FTableLock is taken, to keep readers waiting only for the final swap.
// The name is the identity: a source that returns with a new server index takes over its old
// position in the table.
void TPulseServer::StoreSource(const pa_source_info& Info)
{
    TPulseDevice D;
    D.SourceName = Info.name ? Info.name : "";
    D.NameC = InternString(Info.description && *Info.description ? Info.description : D.SourceName);
    D.DriverC = InternString(D.SourceName);
    D.Present = true;
    D.Monitor = Info.monitor_of_sink != PA_INVALID_INDEX;
    D.PaIndex = Info.index;
    for (uint32_t i = 0; i < Info.n_ports; ++i) {
        const pa_source_port_info* P = Info.ports[i];
        TPulsePort Port;
        Port.Name = P->name ? P->name : "";
        Port.Description = InternString(P->description && *P->description ? P->description : Port.Name);
        // A port whose state the server does not know counts as available; only a definite no
        // clears the flag.
        Port.Available = P->available != PA_PORT_AVAILABLE_NO;
        if (Info.active_port == P)
            D.ActivePort = static_cast<int>(i);
        D.Ports.push_back(std::move(Port));
    }
    // PA_VOLUME_NORM is full volume, so half of it reads as 0.5, and an amplified 1.5 is clipped
    // to 1.0.
    D.Volume = std::min(1.0f, static_cast<float>(pa_cvolume_avg(&Info.volume)) / static_cast<float>(PA_VOLUME_NORM));
    D.VolumeChannels = Info.volume.channels ? Info.volume.channels : 2;
    D.Rate = Info.sample_spec.rate;
    D.Channels = Info.sample_spec.channels;

    std::lock_guard<std::mutex> Guard(FTableLock);
    auto It = std::find_if(FDevices.begin(), FDevices.end(),
                           [&](const TPulseDevice& E) { return E.SourceName == D.SourceName; });
    if (It != FDevices.end())
        *It = std::move(D);
    else
        FDevices.push_back(std::move(D));
}

void TPulseServer::OnServerInfo(pa_context*, const pa_server_info* Info, void* User)
{
    auto* Self = static_cast<TPulseServer*>(User);
    // A failed query passes null and leaves the last known default in place. An answer without a
    // default source stores an empty name.
    if (Info) {
        std::lock_guard<std::mutex> Guard(Self->FTableLock);
        Self->FDefaultSource = Info->default_source_name ? Info->default_source_name : "";
    }
    Self->FLoop.Signal();
}

void TPulseServer::MarkAllAbsent()
{
    std::lock_guard<std::mutex> Guard(FTableLock);
    for (auto& D : FDevices) {
        D.Present = false;
        D.PaIndex = PA_INVALID_INDEX;
    }
    FDefaultSource.clear();
}

void TPulseServer::WaitFirstAttempt(std::chrono::milliseconds Timeout)
{
    TPulseLock Guard(FLoop);
    // The flag is never cleared, so this covers the first attempt only and does not wait for a
    // later reconnect.
    FLoop.WaitUntil([this] { return FFirstAttemptDone; }, Timeout);
}

size_t TPulseServer::DeviceCount() const
{
    std::lock_guard<std::mutex> Guard(FTableLock);
    return FDevices.size();
}

std::optional<TPulseDevice> TPulseServer::Device(uint32_t Index) const
{
    std::lock_guard<std::mutex> Guard(FTableLock);
    if (Index >= FDevices.size())
        return std::nullopt;
    // Returns a copy, since the loop thread may replace the entry or grow the vector as soon as
    // the lock is released.
    return FDevices[Index];
}

bool TPulseServer::IsDefault(uint32_t Index) const
{
    std::lock_guard<std::mutex> Guard(FTableLock);
    return Index < FDevices.size() && FDevices[Index].Present && !FDefaultSource.empty()
        && FDevices[Index].SourceName == FDefaultSource;
}

int TPulseServer::DefaultDevice() const
{
    std::lock_guard<std::mutex> Guard(FTableLock);
    for (size_t i = 0; i < FDevices.size(); ++i)
        if (FDevices[i].Present && FDevices[i].SourceName == FDefaultSource)
            return static_cast<int>(i);
    return -1;
}

pa_context* TPulseServer::ReadyContext() const
{
    // A context that is still connecting or has failed is hidden too. The pointer is good only
    // while the loop lock is held, because the reconnect timer may release the context.
    return FReady ? FContext : nullptr;
}

namespace {

// Lives on the stack of the waiting caller. Ok starts false, so an operation that finishes without
// a success report counts as failed.
struct TSuccess {
    TPulseMainLoop* Loop;
    bool Ok = false;
};

void OnSuccess(pa_context*, int Success, void* User)
{
    auto* S = static_cast<TSuccess*>(User);
    S->Ok = Success != 0;
    S->Loop->Signal();
}

}  // namespace

// The table is not touched here. The new port appears once the server's change event has led to a
// fresh query of the source.
int32_t TPulseServer::SetActivePort(const std::string& Source, const std::string& Port)
{
    TPulseLock Guard(FLoop);
    pa_context* C = ReadyContext();
    if (!C)
        return ZOR_BASS_ERROR_NOTAVAIL;
    TSuccess S{&FLoop};
    pa_operation* Op = pa_context_set_source_port_by_name(C, Source.c_str(), Port.c_str(), OnSuccess, &S);
    if (!FLoop.WaitOperation(Op, OperationTimeout))
        return Op ? ZOR_BASS_ERROR_TIMEOUT : ZOR_BASS_ERROR_SERVER;
    if (!S.Ok) {
        LogPulseFailure("pa_context_set_source_port_by_name", C);
        return ZOR_BASS_ERROR_SERVER;
    }
    return ZOR_BASS_OK;
}

int32_t TPulseServer::SetVolume(const std::string& Source, float Volume, uint8_t Channels)
{
    TPulseLock Guard(FLoop);
    pa_context* C = ReadyContext();
    if (!C)
        return ZOR_BASS_ERROR_NOTAVAIL;
    pa_cvolume V;
    // All channels get the same level, so a balance between them is lost. A Volume of 0.5 becomes
    // half of PA_VOLUME_NORM and 1.5 is limited to full volume. Channels must be from 1 to
    // PulseAudio's channel limit.
    pa_cvolume_set(&V, Channels, static_cast<pa_volume_t>(std::clamp(Volume, 0.0f, 1.0f) * PA_VOLUME_NORM));
    TSuccess S{&FLoop};
    pa_operation* Op = pa_context_set_source_volume_by_name(C, Source.c_str(), &V, OnSuccess, &S);
    if (!FLoop.WaitOperation(Op, OperationTimeout))
        return Op ? ZOR_BASS_ERROR_TIMEOUT : ZOR_BASS_ERROR_SERVER;
    if (!S.Ok) {
        LogPulseFailure("pa_context_set_source_volume_by_name", C);
        return ZOR_BASS_ERROR_SERVER;
    }
    return ZOR_BASS_OK;
}
