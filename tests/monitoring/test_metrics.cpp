// The metrics registry and its port, without the program: the names and labels dashboards
// rely on with the values the main thread gave them, the recorders shown, the disks' free
// space asked at the scrape, nothing served but GET /metrics, promtool's check of the answer,
// a port taken, and the [Monitoramento] values.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "uLoopbackPorts.h"
#include "uMetricsRegistry.h"
#include "uMetricsServer.h"
#include "uMetricsText.h"
#include "uScratchFolder.h"
#include "uZORContracts.h"
#include "uTestFiles.h"
#include "uTestHttp.h"

namespace {

// Checks the metrics registry through a real HTTP port on loopback. The fixture starts a server on
// a free port and shares one registry with it, so a test changes the registry directly and then
// reads the effect from the scraped text. Event calls and published samples therefore have to come
// before the scrape that should show them. The remaining tests need no server: they check the
// listen settings, and the alert rules and dashboard files kept beside the program.
std::string Url(int Port, const char* Path = kMetricsPath)
{
    return "http://127.0.0.1:" + std::to_string(Port) + Path;
}

TEST(MetricsListen, SettingsAndTheListeningAddress)
{
    // Port 0 switches the service off, so even "qualquer" passes as an address. With a port from 1
    // to 65535 the address must be empty or a bare numeric IP, blanks around it allowed; a host
    // name, an address with its own port and a bracketed IPv6 address are refused.
    const struct {
        const char* Address;
        int32_t Port;
        bool Ok;
    } cases[] = {
        {"", 0, true},      {"qualquer", 0, true}, {"", 9101, true},        {"127.0.0.1", 1, true},
        {"0.0.0.0", 65535, true}, {"::1", 9101, true}, {"fe80::1", 9101, true}, {" 10.1.2.3 ", 9101, true},
        {"127.0.0.1", 65536, false}, {"127.0.0.1", -5, false}, {"localhost", 9101, false},
        {"127.0.0.1:9101", 9101, false}, {"[::1]", 9101, false},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_EQ(CheckMetricsListen(c.Address, c.Port, why), c.Ok) << c.Address << " " << c.Port << ": " << why;
    }
    // An empty address falls back to loopback, so only an explicit one opens the port to the
    // network. IPv6 gets brackets, without which the port could not be told from the address's
    // last group.
    EXPECT_EQ(MetricsListenSpec("", 9101), "127.0.0.1:9101");
    EXPECT_EQ(MetricsListenSpec("0.0.0.0", 80), "0.0.0.0:80");
    EXPECT_EQ(MetricsListenSpec("::1", 9101), "[::1]:9101");
}

// GoogleTest builds a new fixture for each test, so counters start from zero and no test sees
// another's events.
class Metrics : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The second recorder is active but its folder does not exist, which the free space check
        // relies on; the third is inactive.
        Registry->SetRecorders({{{true, Folder}, {true, Folder + "/nao-existe"}, {false, ""}}});
        std::string why;
        ASSERT_TRUE(Server.Start("127.0.0.1", Port, Registry, why)) << why;
    }
    void TearDown() override { Server.Stop(); }
    std::string Scrape()
    {
        // A failed status is only an EXPECT here, because ASSERT needs a function that returns
        // void.
        const TTestHttpAnswer answer = TestHttpRequest(Url(Port));
        EXPECT_EQ(answer.Status, 200);
        return answer.Body;
    }

    // Members are initialised in the order declared: Folder reads Scratch, so it must stay below
    // it.
    TZORScratchFolder Scratch{"zor-metrics"};
    const std::string Folder = Scratch.Path();
    std::shared_ptr<TZORMetrics> Registry = std::make_shared<TZORMetrics>("1.2.3");
    TZORMetricsServer Server;
    int Port = FreeLoopbackPort();
};

TEST_F(Metrics, TheNamesAndLabelsCarryWhatTheMainThreadGave)
{
    TZORMetricsSample sample;
    sample.Slots[0] = {true, ZOR_REC_STATE_RECORDING};
    sample.Slots[1] = {false, ZOR_REC_STATE_ERROR};
    sample.Slots[2] = {true, ZOR_REC_STATE_RECORDING}; // inactive: not shown
    sample.PeakLeftDbfs = -6.5f;
    sample.PeakRightDbfs = -96.0f;
    sample.LowLevelAlert = true;
    sample.DevicePresent = true;
    sample.ArchiveBacklogFiles = 4;
    sample.ArchiveLastSuccessUnix = 1700000000;
    Registry->Publish(sample);
    // The closings come in rising order and both lie before the start given above, so the test
    // shows that starting and closing times are kept apart. Slots count from 0: slot 0 is REC1.
    Registry->SegmentStarted(0, 1700000100);
    Registry->SegmentClosed(0, 1700000050);
    Registry->SegmentClosed(0, 1700000099);
    Registry->WriteError(1);
    Registry->LowLevelAlertRaised();
    // Losses are counted apart from the sample: the total becomes 2 while zorvigil_device_present
    // stays at the published 1.
    Registry->DeviceLost();
    Registry->DeviceLost();
    Registry->SegmentClosed(2, 1); // an inactive recorder counts nothing

    const std::string text = Scrape();
    const struct {
        const char* Series;
        double Value;
    } expected[] = {
        {"zorvigil_up", 1},
        {"zorvigil_build_info{version=\"1.2.3\"}", 1},
        {"zorvigil_recording{rec=\"REC1\"}", 1},
        {"zorvigil_recording{rec=\"REC2\"}", 0},
        {"zorvigil_recorder_state{rec=\"REC1\"}", ZOR_REC_STATE_RECORDING},
        {"zorvigil_recorder_state{rec=\"REC2\"}", ZOR_REC_STATE_ERROR},
        {"zorvigil_segment_started_timestamp_seconds{rec=\"REC1\"}", 1700000100},
        {"zorvigil_segment_started_timestamp_seconds{rec=\"REC2\"}", 0},
        {"zorvigil_last_segment_closed_timestamp_seconds{rec=\"REC1\"}", 1700000099},
        {"zorvigil_segments_closed_total{rec=\"REC1\"}", 2},
        {"zorvigil_segments_closed_total{rec=\"REC2\"}", 0},
        {"zorvigil_write_errors_total{rec=\"REC1\"}", 0},
        {"zorvigil_write_errors_total{rec=\"REC2\"}", 1},
        {"zorvigil_input_peak_dbfs{channel=\"left\"}", -6.5},
        {"zorvigil_input_peak_dbfs{channel=\"right\"}", -96},
        {"zorvigil_low_level_alert", 1},
        {"zorvigil_low_level_alerts_total", 1},
        {"zorvigil_device_present", 1},
        {"zorvigil_device_losses_total", 2},
        {"zorvigil_archive_backlog_files", 4},
        {"zorvigil_archive_last_success_timestamp_seconds", 1700000000},
    };
    for (const auto& e : expected) {
        const std::optional<double> value = MetricValue(text, e.Series);
        // Stops here when the series is missing, as the next line dereferences the optional.
        ASSERT_TRUE(value.has_value()) << e.Series << " missing in\n" << text;
        EXPECT_DOUBLE_EQ(*value, e.Value) << e.Series;
    }
    EXPECT_EQ(text.find("rec=\"REC3\""), std::string::npos) << text;
    // The free space of REC 1's disk, asked now; a folder that cannot be looked at has no value.
    const std::optional<double> free1 = MetricValue(text, "zorvigil_disk_free_bytes{rec=\"REC1\"}");
    ASSERT_TRUE(free1.has_value()) << text;
    EXPECT_GT(*free1, 0);
    const std::optional<double> free2 = MetricValue(text, "zorvigil_disk_free_bytes{rec=\"REC2\"}");
    ASSERT_TRUE(free2.has_value()) << text;
    // The series must be present with the value NaN. NaN compares unequal even to itself, so an
    // equality check could not be used.
    EXPECT_TRUE(std::isnan(*free2));
    EXPECT_EQ(PromtoolCheckMetrics(text), "");

    // REC 2 switched off, REC 3 on: REC 2's series go, REC 3 starts at zero.
    Registry->SetRecorders({{{true, Folder}, {false, ""}, {true, Folder}}});
    const std::string after = Scrape();
    EXPECT_EQ(after.find("rec=\"REC2\""), std::string::npos) << after;
    // Also proves that the closing sent while REC3 was inactive was dropped and not kept for
    // later. A missing series fails too, since an empty optional never equals a number.
    EXPECT_EQ(MetricValue(after, "zorvigil_segments_closed_total{rec=\"REC3\"}"), 0.0);
    // Changing the recorders must not reset REC1's counter: Prometheus takes a falling counter for
    // a restart.
    EXPECT_EQ(MetricValue(after, "zorvigil_segments_closed_total{rec=\"REC1\"}"), 2.0);
}

TEST_F(Metrics, NothingButGetOfTheMetricsPathIsAnswered)
{
    // The path has to match whole, so /metricsx and /metrics/x give 404, while a query string is
    // ignored. The right path with another method gives 405.
    const struct {
        const char* Path;
        const char* Method;
        long Status;
    } cases[] = {
        {"/metrics", "GET", 200},   {"/", "GET", 404},         {"/metrics/x", "GET", 404},
        {"/metricsx", "GET", 404},  {"/index.html", "GET", 404}, {"/metrics", "POST", 405},
        {"/metrics", "PUT", 405},   {"/metrics", "DELETE", 405}, {"/metrics?x=1", "GET", 200},
    };
    for (const auto& c : cases) {
        const TTestHttpAnswer answer = TestHttpRequest(Url(Port, c.Path), c.Method);
        EXPECT_EQ(answer.Status, c.Status) << c.Method << " " << c.Path;
        if (c.Status != 200) {
            EXPECT_EQ(answer.Body.find("zorvigil_"), std::string::npos) << c.Method << " " << c.Path;
        }
    }
}

TEST_F(Metrics, APortTakenIsRefusedWithTheReasonAndStopClosesThePort)
{
    TZORMetricsServer second;
    std::string why;
    EXPECT_FALSE(second.Start("127.0.0.1", Port, Registry, why));
    EXPECT_FALSE(second.Running());
    EXPECT_NE(why.find("Monitoramento: não foi possível atender em 127.0.0.1:" + std::to_string(Port)), std::string::npos)
        << why;
    // The reason is compared whole, so it must replace the text left in why by the failed start
    // above.
    EXPECT_FALSE(second.Start("127.0.0.1", 70000, Registry, why));
    EXPECT_EQ(why, "Monitoramento: porta inválida (70000). Use de 1 a 65535, ou 0 para desligar.");

    Server.Stop();
    // 0 is no HTTP status: nothing answers any more. The start that follows needs the port free at
    // once, and reuses an object whose earlier starts failed.
    EXPECT_EQ(TestHttpRequest(Url(Port)).Status, 0);
    ASSERT_TRUE(second.Start("127.0.0.1", Port, Registry, why)) << why;
    EXPECT_EQ(TestHttpRequest(Url(Port)).Status, 200);
}

TEST(AlertRules, PromtoolAcceptsTheRulesAndTheirTests)
{
    const std::string rules = std::string(ZOR_TEST_PROMETHEUS_DIR) + "/zorvigil-alertas.yml";
    const std::string tests = std::string(ZOR_TEST_SRCDIR) + "/zorvigil-alertas-test.yml";
    std::string output;
    EXPECT_EQ(RunWithInput("promtool check rules " + rules, "", output), 0) << output;
    EXPECT_EQ(RunWithInput("cd " + std::string(ZOR_TEST_PROMETHEUS_DIR) + " && promtool test rules " + tests, "", output),
              0)
        << output;
    EXPECT_EQ(RunWithInput("promtool check config " + std::string(ZOR_TEST_PROMETHEUS_DIR) + "/prometheus-exemplo.yml",
                           "", output),
              0)
        << output;
}

TEST(Dashboard, EveryQueryNamesOnlyTheProgramsMetrics)
{
    // With exceptions switched off, bad JSON gives a discarded value, which the is_object check
    // turns into a plain test failure.
    const nlohmann::json dashboard = nlohmann::json::parse(
        ReadFileBytes(std::string(ZOR_TEST_PROMETHEUS_DIR) + "/grafana-zorvigil.json"), nullptr, false);
    ASSERT_TRUE(dashboard.is_object());
    ASSERT_TRUE(dashboard["panels"].is_array());
    // Kept by hand: a new metric has to be added here and used in a panel.
    const std::set<std::string> known = {
        "zorvigil_up", "zorvigil_build_info", "zorvigil_recording", "zorvigil_recorder_state",
        "zorvigil_segment_started_timestamp_seconds", "zorvigil_last_segment_closed_timestamp_seconds",
        "zorvigil_segments_closed_total", "zorvigil_write_errors_total", "zorvigil_disk_free_bytes",
        "zorvigil_input_peak_dbfs", "zorvigil_low_level_alert", "zorvigil_low_level_alerts_total",
        "zorvigil_device_present", "zorvigil_device_losses_total", "zorvigil_archive_backlog_files",
        "zorvigil_archive_last_success_timestamp_seconds"};
    std::set<std::string> used;
    // The match ends at the first character that is no lowercase letter or underscore, so
    // zorvigil_recording{rec="REC1"} yields zorvigil_recording.
    const std::regex name("zorvigil_[a-z_]+");
    for (const auto& panel : dashboard["panels"]) {
        ASSERT_TRUE(panel["targets"].is_array()) << panel.dump();
        for (const auto& target : panel["targets"]) {
            // A target without a query gives an empty string and fails the next check.
            const std::string expr = target.value("expr", "");
            EXPECT_FALSE(expr.empty()) << panel.dump();
            for (std::sregex_iterator it(expr.begin(), expr.end(), name), end; it != end; ++it) {
                EXPECT_TRUE(known.count(it->str())) << it->str() << " in " << expr;
                used.insert(it->str());
            }
        }
    }
    // Equality works both ways: a known metric that no query uses fails here, as does an unknown
    // one.
    EXPECT_EQ(used, known) << "every metric has a panel";
}

} // namespace
