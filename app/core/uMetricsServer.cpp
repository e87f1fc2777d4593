// The metrics port; see uMetricsServer.h.
#include "uMetricsServer.h"

#include <CivetServer.h>
#include <arpa/inet.h>
#include <civetweb.h>
#include <cstring>
#include <exception>
#include <prometheus/exposer.h>
#include <vector>

#include "uZORStrings.h"

namespace {

constexpr int32_t kMaxPort = 65535;
// Two threads answer scrapes; a client that sends nothing is dropped after 10 s, so a few
// stuck connections cannot keep the monitoring system out for long.
constexpr char kThreads[] = "2";
constexpr char kRequestTimeoutMs[] = "10000";

std::string AddressOrDefault(std::string_view Address)
{
    const std::string a = TrimBlanks(Address);
    return a.empty() ? std::string("127.0.0.1") : a;
}

bool IsIpv6(const std::string& Address)
{
    in6_addr v6{};
    return ::inet_pton(AF_INET6, Address.c_str(), &v6) == 1;
}

// The exposer answers every path below the one it registers and every method its handler
// does not refuse itself; here everything but GET of exactly the metrics path is refused
// before it reaches the exposer.
int RefuseAllButMetrics(mg_connection* Connection)
{
    const mg_request_info* request = mg_get_request_info(Connection);
    if (request == nullptr || request->local_uri == nullptr || std::strcmp(request->local_uri, kMetricsPath) != 0) {
        mg_send_http_error(Connection, 404, "%s", "Not Found");
        return 404;
    }
    if (request->request_method == nullptr || std::strcmp(request->request_method, "GET") != 0) {
        mg_send_http_error(Connection, 405, "%s", "Method Not Allowed");
        return 405;
    }
    return 0;
}

// civetweb writes its own errors (a broken connection, a refused request) to standard error,
// which is the service's journal; none of them is the technician's concern.
int DropLogMessage(const mg_connection*, const char*) { return 1; }

const CivetCallbacks& Callbacks()
{
    static const CivetCallbacks callbacks = [] {
        CivetCallbacks c;
        c.begin_request = RefuseAllButMetrics;
        c.log_message = DropLogMessage;
        return c;
    }();
    return callbacks;
}

} // namespace

bool CheckMetricsListen(std::string_view Address, int32_t Port, std::string& Why)
{
    Why.clear();
    if (Port == 0)
        return true;
    if (Port < 0 || Port > kMaxPort) {
        Why = StrFormat("Monitoramento: porta inválida (%d). Use de 1 a 65535, ou 0 para desligar.", Port);
        return false;
    }
    const std::string address = AddressOrDefault(Address);
    in_addr v4{};
    if (::inet_pton(AF_INET, address.c_str(), &v4) != 1 && !IsIpv6(address)) {
        Why = StrFormat("Monitoramento: endereço inválido (\"%s\"). Use um endereço IP deste computador, "
                        "como 127.0.0.1.",
                        address.c_str());
        return false;
    }
    return true;
}

std::string MetricsListenSpec(std::string_view Address, int32_t Port)
{
    const std::string address = AddressOrDefault(Address);
    return (IsIpv6(address) ? "[" + address + "]" : address) + ":" + std::to_string(Port);
}

TZORMetricsServer::TZORMetricsServer() = default;

TZORMetricsServer::~TZORMetricsServer() { Stop(); }

bool TZORMetricsServer::Start(std::string_view Address, int32_t Port,
                              const std::weak_ptr<prometheus::Collectable>& Metrics, std::string& Why)
{
    Stop();
    if (!CheckMetricsListen(Address, Port, Why))
        return false;
    if (Port == 0) {
        Why = "Monitoramento: porta 0 (desligado).";
        return false;
    }
    const std::string spec = MetricsListenSpec(Address, Port);
    try {
        const std::vector<std::string> options = {"listening_ports", spec, "num_threads", kThreads,
                                                  "request_timeout_ms", kRequestTimeoutMs};
        auto exposer = std::make_unique<prometheus::Exposer>(options, &Callbacks());
        exposer->RegisterCollectable(Metrics, kMetricsPath);
        FExposer = std::move(exposer);
        return true;
    } catch (const std::exception& e) {
        Why = StrFormat("Monitoramento: não foi possível atender em %s (%s). A porta pode estar em uso por "
                        "outro programa ou o endereço não pertence a este computador.",
                        spec.c_str(), e.what());
        return false;
    }
}

void TZORMetricsServer::Stop() { FExposer.reset(); }
