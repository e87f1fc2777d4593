// What a station group's own systems get from this logger, in window and service mode alike:
// metrics for Prometheus ([Monitoramento]) and the copy of every closed segment to the
// archive through rclone (Replicar). The session hands it the module events after the
// controller handled them, the archive workers' notices, and a tick once a second; settings
// the controller takes (a save, a reload) are picked up at the next tick.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "uArchive.h"
#include "uConfigManager.h"
#include "uMetricsRegistry.h"
#include "uMetricsServer.h"
#include "uModuleEvent.h"

class TZORController;
class TZORWindowMessageEvent;

// How often a host calls Tick.
inline constexpr std::chrono::milliseconds kStationTickInterval{1000};

// The metrics' view of the controller and its modules now: recorder states, input peaks,
// the alert, whether the configured device is there. Main thread.
TZORMetricsSample SampleStation(TZORController& Controller);

class TZORStationServices {
public:
    // Window: the host's registry handle the archive workers post to; the controller logs and
    // notifies.
    TZORStationServices(TZORController& Controller, ZORWindowHandle Window, TZORArchiveTiming Timing = {});
    ~TZORStationServices(); // Stop()
    TZORStationServices(const TZORStationServices&) = delete;
    TZORStationServices& operator=(const TZORStationServices&) = delete;

    // Applies the controller's settings now (after its start-up, before the first message).
    void Apply();
    // A posted message: an archive worker's notice is handled here (true); false for any other.
    bool Dispatch(const TZORWindowMessageEvent& Message);
    // A module event the controller has just handled.
    void ModuleEvent(const TZORModuleEvent& Event);
    // Once a second: settings changed since the last call are applied, the metrics sampled, a
    // metrics port that could not be opened tried again.
    void Tick();
    // Closes the port and ends the copies (segments stay queued). Safe to call twice.
    void Stop();

    const std::shared_ptr<TZORMetrics>& Metrics() const { return FMetrics; }

private:
    void ApplyMonitoring(const TZORAppConfig& Config);
    void OpenPort();

    TZORController& FController;
    std::shared_ptr<TZORMetrics> FMetrics;
    TZORMetricsServer FServer;
    TZORArchive FArchive;
    std::optional<TZORAppConfig> FApplied;
    // The port wanted, and whether its failure was said already (said once, then retried).
    std::string FAddress;
    int32_t FPort = 0;
    bool FPortFailureSaid = false;
    std::chrono::steady_clock::time_point FNextPortTry{};
    bool FStopped = false;
};
