// The layer's connection to the PulseAudio server and its device table. The connection is
// kept up by itself: when the context fails (server killed, restarted, user logged out) the
// devices read as absent and a new connection is tried every half second. The table follows
// the server's subscription events; reading it never waits for the server.
#pragma once

#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "uPulseMainLoop.h"

struct TPulsePort {
    std::string Name;
    const char* Description = "";  // interned, UTF-8
    bool Available = true;         // false: the server says nothing is plugged in
};

// One recording device. Entries are never removed: a source that disappears stays with
// Present false and keeps its index; one that returns under the same name is present again.
struct TPulseDevice {
    std::string SourceName;
    const char* NameC = "";        // interned description, UTF-8
    const char* DriverC = "";      // interned source name
    bool Present = false;
    bool Monitor = false;
    uint32_t PaIndex = PA_INVALID_INDEX;
    std::vector<TPulsePort> Ports;
    int ActivePort = -1;
    float Volume = 1.0f;           // average of the channels, 0..1 (clipped)
    uint8_t VolumeChannels = 2;
    uint32_t Rate = 0;
    uint32_t Channels = 0;
};

class TPulseServer {
public:
    // Starts the loop thread and the first connection attempt; does not wait.
    TPulseServer();
    // Disconnects and stops the loop thread. Not on the loop thread.
    ~TPulseServer();
    TPulseServer(const TPulseServer&) = delete;
    TPulseServer& operator=(const TPulseServer&) = delete;

    // Blocks until the first connection attempt has either listed the devices or failed,
    // at most Timeout. No lock held by the caller.
    void WaitFirstAttempt(std::chrono::milliseconds Timeout);

    // Device table reads (never block on the server; take only the table lock).
    size_t DeviceCount() const;
    std::optional<TPulseDevice> Device(uint32_t Index) const;
    bool IsDefault(uint32_t Index) const;
    // Index of the present default source, or -1.
    int DefaultDevice() const;

    // Server operations; block up to about 3 s. They return a ZOR_BASS_ERROR_* number.
    int32_t SetActivePort(const std::string& Source, const std::string& Port);
    int32_t SetVolume(const std::string& Source, float Volume, uint8_t Channels);

    TPulseMainLoop& Loop() { return FLoop; }
    // The live context, or null while disconnected. Loop lock held.
    pa_context* ReadyContext() const;

private:
    static void OnContextState(pa_context* Context, void* User);
    static void OnSubscription(pa_context* Context, pa_subscription_event_type_t Type, uint32_t Index, void* User);
    static void OnSourceInfo(pa_context* Context, const pa_source_info* Info, int Eol, void* User);
    static void OnSourceChanged(pa_context* Context, const pa_source_info* Info, int Eol, void* User);
    static void OnServerInfo(pa_context* Context, const pa_server_info* Info, void* User);
    static void OnReconnectTimer(pa_mainloop_api* Api, pa_time_event* Event, const struct timeval*, void* User);

    // Loop lock held (or on the loop thread).
    void Connect();
    void DropContext();
    void ScheduleReconnect();
    void MarkAllAbsent();
    void StoreSource(const pa_source_info& Info);

    TPulseMainLoop FLoop;
    pa_context* FContext = nullptr;       // loop lock
    pa_time_event* FReconnect = nullptr;  // loop lock
    bool FReady = false;                  // loop lock
    bool FFirstAttemptDone = false;       // loop lock
    bool FListing = false;                // loop lock: a full source listing is running
    bool FShuttingDown = false;           // loop lock

    mutable std::mutex FTableLock;        // guards FDevices and FDefaultSource
    std::vector<TPulseDevice> FDevices;
    std::string FDefaultSource;
};
