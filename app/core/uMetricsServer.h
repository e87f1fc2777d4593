// The metrics port: prometheus-cpp's pull exposer answering GET /metrics with the program's
// metrics in the Prometheus text format, and nothing else on that port (any other path or
// method gets 404 or 405). The listening address is the operator's: this computer only
// (127.0.0.1) unless the settings name another address of the machine.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace prometheus {
class Collectable;
class Exposer;
} // namespace prometheus

// The path the metrics are served at.
inline constexpr char kMetricsPath[] = "/metrics";

// [Monitoramento]: Port 0 is off; otherwise 1..65535 with Address an IPv4 or IPv6 address
// (blank: 127.0.0.1). False with the Portuguese reason in Why.
bool CheckMetricsListen(std::string_view Address, int32_t Port, std::string& Why);

// The listening address of civetweb: "127.0.0.1:9101", "[::1]:9101" (blank Address: 127.0.0.1).
std::string MetricsListenSpec(std::string_view Address, int32_t Port);

class TZORMetricsServer {
public:
    TZORMetricsServer();
    ~TZORMetricsServer(); // Stop()
    TZORMetricsServer(const TZORMetricsServer&) = delete;
    TZORMetricsServer& operator=(const TZORMetricsServer&) = delete;

    // Listens on Address:Port and serves Metrics at GET /metrics on the exposer's own threads;
    // a server already running is stopped first. False with the Portuguese reason in Why (a
    // port taken, an address this machine does not have, invalid settings).
    bool Start(std::string_view Address, int32_t Port, const std::weak_ptr<prometheus::Collectable>& Metrics,
               std::string& Why);
    // Closes the port; waits for a scrape being answered. Safe to call twice.
    void Stop();
    bool Running() const { return FExposer != nullptr; }

private:
    std::unique_ptr<prometheus::Exposer> FExposer;
};
