// The built program as a service with the station group's systems attached: its metrics port
// scraped while it records, after a device loss and during a low-level alert, each answer
// checked by promtool; a real Prometheus on loopback scraping it and answering the query
// zorvigil_recording with 1; and its segments copied to a real rclone WebDAV destination,
// the one a stop leaves queued arriving after the next start, past an outage said once.
#include <gtest/gtest.h>

#include <csignal>

#include "uLoopbackPorts.h"
#include "uMetricsText.h"
#include "uPipeFeeder.h"
#include "uServiceTestSupport.h"
#include "uTestFiles.h"
#include "uTestHttp.h"
#include "uWebdavServer.h"
#include "uZORContracts.h"

namespace {

using namespace std::chrono_literals;

struct TScrape {
    std::string Text;
    double Value(const std::string& Series) const { return MetricValue(Text, Series).value_or(-1); }
};

TScrape Scrape(int Port)
{
    const TTestHttpAnswer answer = TestHttpRequest("http://127.0.0.1:" + std::to_string(Port) + "/metrics");
    return {answer.Status == 200 ? answer.Body : std::string()};
}

// Polls the metrics until Done holds for an answer; that answer (empty text when never).
template <class F> TScrape ScrapeUntil(int Port, F Done, int TimeoutMs = 20000)
{
    TScrape last;
    PollFor([&] {
        last = Scrape(Port);
        return !last.Text.empty() && Done(last);
    }, TimeoutMs);
    return last;
}

const std::string kRecording = "zorvigil_recording{rec=\"REC1\"}";

// A Prometheus of its own: scrapes Target every second into a scratch folder, its HTTP API
// on another loopback port.
class TPrometheus {
public:
    TPrometheus(const fs::path& Folder, int Target) : FFolder(Folder), FPort(FreeLoopbackPort())
    {
        fs::create_directories(FFolder / "data");
        std::ofstream(FFolder / "prometheus.yml")
            << "global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\nscrape_configs:\n"
            << "  - job_name: zorvigil\n    static_configs:\n      - targets: ['127.0.0.1:" << Target << "']\n";
    }
    bool Start()
    {
        return FProcess.Start({"prometheus", "--config.file=" + (FFolder / "prometheus.yml").string(),
                               "--storage.tsdb.path=" + (FFolder / "data").string(),
                               "--web.listen-address=127.0.0.1:" + std::to_string(FPort), "--log.level=warn"});
    }
    // The API's answer to an instant query.
    std::string Query(const std::string& Expr)
    {
        return TestHttpRequest("http://127.0.0.1:" + std::to_string(FPort) + "/api/v1/query?query=" + Expr).Body;
    }

private:
    fs::path FFolder;
    int FPort;
    TZORChildProcess FProcess;
};

TEST_F(Service, MetricsWhileRecordingAfterADeviceLossAndDuringAnAlertAndARealPrometheusScrapesThem)
{
    TProgramInstall install(TTestConfig{});
    TServiceSettings settings;
    settings.Device = kPipeDescription;
    settings.Detector = true;
    settings.MetricsPort = FreeLoopbackPort();
    const int port = settings.MetricsPort;
    WriteSettings(install, settings);
    TPipeFeeder feeder(*Pulse, kPipe, 440);
    TProgramProcess program;
    ASSERT_TRUE(program.Start(install.Program(), {"--servico"}, install.Environment(NoDisplay())));
    ASSERT_EQ(WaitUntilRecording(install), "") << program.Stderr();
    EXPECT_TRUE(PollFor([&] {
        return CountMessage(install.History(), "Monitoramento: métricas disponíveis em http://127.0.0.1:" +
                                                   std::to_string(port) + "/metrics.") == 1;
    })) << HistoryText(install.History());

    // Recording.
    TScrape s = ScrapeUntil(port, [](const TScrape& S) {
        return S.Value(kRecording) == 1 && S.Value("zorvigil_device_present") == 1;
    });
    ASSERT_EQ(s.Value(kRecording), 1) << s.Text;
    EXPECT_EQ(s.Value("zorvigil_up"), 1);
    EXPECT_EQ(s.Value("zorvigil_recorder_state{rec=\"REC1\"}"), ZOR_REC_STATE_RECORDING);
    EXPECT_GT(s.Value("zorvigil_segment_started_timestamp_seconds{rec=\"REC1\"}"), 1.6e9);
    EXPECT_GT(s.Value("zorvigil_disk_free_bytes{rec=\"REC1\"}"), 0);
    EXPECT_GT(s.Value("zorvigil_input_peak_dbfs{channel=\"left\"}"), -20) << "the tone is loud";
    EXPECT_EQ(s.Value("zorvigil_low_level_alert"), 0);
    EXPECT_EQ(s.Value("zorvigil_device_losses_total"), 0);
    EXPECT_EQ(s.Text.find("rec=\"REC2\""), std::string::npos) << "REC 2 is off";
    EXPECT_EQ(PromtoolCheckMetrics(s.Text), "");

    // A real Prometheus scraping the port sees the recording.
    TPrometheus prometheus(install.Home() / "prometheus", port);
    ASSERT_TRUE(prometheus.Start());
    std::string answer;
    EXPECT_TRUE(PollFor([&] {
        answer = prometheus.Query("zorvigil_recording");
        return answer.find("\"rec\":\"REC1\"") != std::string::npos && answer.find(",\"1\"]") != std::string::npos;
    }, 60000)) << answer;

    // After a device loss: not recording, the device gone, the loss counted, the file closed.
    ASSERT_TRUE(Pulse->UnplugSource(kPipe)) << Pulse->LastError();
    // The count follows the event at once, the sampled values at the next tick.
    s = ScrapeUntil(port, [](const TScrape& S) {
        return S.Value("zorvigil_device_losses_total") == 1 && S.Value("zorvigil_device_present") == 0 &&
               S.Value(kRecording) == 0;
    });
    EXPECT_EQ(s.Value("zorvigil_device_losses_total"), 1) << s.Text;
    EXPECT_EQ(s.Value("zorvigil_device_present"), 0);
    EXPECT_EQ(s.Value(kRecording), 0);
    EXPECT_GE(s.Value("zorvigil_segments_closed_total{rec=\"REC1\"}"), 1);
    EXPECT_GT(s.Value("zorvigil_last_segment_closed_timestamp_seconds{rec=\"REC1\"}"), 1.6e9);
    EXPECT_EQ(PromtoolCheckMetrics(s.Text), "");
    ASSERT_TRUE(Pulse->PlugSource(kPipe)) << Pulse->LastError();
    s = ScrapeUntil(port, [](const TScrape& S) {
        return S.Value(kRecording) == 1 && S.Value("zorvigil_device_present") == 1;
    });
    EXPECT_EQ(s.Value(kRecording), 1) << s.Text;

    // During an alert: silence past the 2 s tolerance.
    feeder.Silent(true);
    s = ScrapeUntil(port, [](const TScrape& S) {
        return S.Value("zorvigil_low_level_alert") == 1 && S.Value("zorvigil_low_level_alerts_total") == 1;
    });
    EXPECT_EQ(s.Value("zorvigil_low_level_alert"), 1) << s.Text;
    EXPECT_EQ(s.Value("zorvigil_low_level_alerts_total"), 1);
    EXPECT_EQ(s.Value("zorvigil_input_peak_dbfs{channel=\"left\"}"), -96);
    EXPECT_EQ(PromtoolCheckMetrics(s.Text), "");
    feeder.Silent(false);
    s = ScrapeUntil(port, [](const TScrape& S) { return S.Value("zorvigil_low_level_alert") == 0; });
    EXPECT_EQ(s.Value("zorvigil_low_level_alerts_total"), 1) << s.Text;

    ASSERT_EQ(EndSession(program), "");
    EXPECT_EQ(TestHttpRequest("http://127.0.0.1:" + std::to_string(port) + "/metrics").Status, 0)
        << "the port closes with the program";
}

// The segments of REC 1 as they are in its folder (name and bytes).
std::map<std::string, std::string> Segments(const fs::path& Folder)
{
    std::map<std::string, std::string> segments;
    for (const auto& e : fs::directory_iterator(Folder))
        if (e.path().extension() == ".mp3")
            segments[e.path().filename().string()] = ReadFileBytes(e.path());
    return segments;
}

TEST_F(Service, ClosedSegmentsReachTheArchiveAndWhatAStopLeftQueuedArrivesAfterTheNextStart)
{
    TProgramInstall install(TTestConfig{});
    TWebdavServer server(install.Home());
    ASSERT_TRUE(server.Start());
    TServiceSettings settings;
    settings.Device = kPipeDescription;
    settings.ReplicateTo = "arquivo:emissora/rec1";
    settings.RcloneConfig = server.Config();
    WriteSettings(install, settings);
    TPipeFeeder feeder(*Pulse, kPipe, 440);
    const fs::path archived = server.Folder("emissora/rec1");
    const auto arrivedWhole = [&](const std::string& Name) {
        const std::string local = ReadFileBytes(install.Recordings() / Name);
        return !local.empty() && ReadFileBytes(archived / Name) == local;
    };

    std::string first;
    {
        TProgramProcess program;
        ASSERT_TRUE(program.Start(install.Program(), {"--servico"}, install.Environment(NoDisplay())));
        ASSERT_EQ(WaitUntilRecording(install), "") << program.Stderr();
        EXPECT_EQ(CountMessage(install.History(), "REC 1: cópia das gravações para o arquivo ativada "
                                                  "(arquivo:emissora/rec1); 0 gravação(ões) na fila."),
                  1)
            << HistoryText(install.History());
        // A device loss closes the open segment: it is copied while the service records on.
        ASSERT_TRUE(Pulse->UnplugSource(kPipe)) << Pulse->LastError();
        ASSERT_TRUE(PollFor([&] { return CountMessage(install.History(), "Arquivos em andamento finalizados.") == 1; }));
        ASSERT_EQ(Segments(install.Recordings()).size(), 1u);
        first = Segments(install.Recordings()).begin()->first;
        ASSERT_TRUE(Pulse->PlugSource(kPipe)) << Pulse->LastError();
        EXPECT_TRUE(PollFor([&] { return arrivedWhole(first); })) << HistoryText(install.History());
        ASSERT_TRUE(PollFor([&] { return Segments(install.Recordings()).size() == 2; }));
        // The uplink goes; the segment the stop closes stays queued.
        server.Stop();
        ASSERT_EQ(EndSession(program), "");
    }
    const auto segments = Segments(install.Recordings());
    ASSERT_EQ(segments.size(), 2u);
    const std::string second = segments.rbegin()->first;
    EXPECT_FALSE(arrivedWhole(second));
    const std::string queue = ReadFileBytes(install.Recordings() / ".zor_fila_arquivo.txt");
    EXPECT_NE(queue.find("\n" + second + "\n"), std::string::npos) << queue;

    // The next start finds the uplink still down: said once; the copy is tried again after the
    // real first delay (15 s) and works once the uplink is back, which is said once too.
    const auto countPrefix = [&](const std::string& Prefix) {
        int n = 0;
        for (const std::string& m : HistoryMessages(install.History()))
            n += m.rfind(Prefix, 0) == 0;
        return n;
    };
    TProgramProcess program;
    ASSERT_TRUE(program.Start(install.Program(), {"--servico"}, install.Environment(NoDisplay())));
    ASSERT_TRUE(PollFor([&] { return countPrefix("REC 1: falha na cópia para o arquivo (arquivo:emissora/rec1): ") == 1; }))
        << HistoryText(install.History());
    ASSERT_TRUE(server.Start());
    EXPECT_TRUE(PollFor([&] { return arrivedWhole(second); }, 60000)) << HistoryText(install.History());
    EXPECT_TRUE(arrivedWhole(first));
    EXPECT_TRUE(PollFor([&] { return countPrefix("REC 1: cópia para o arquivo restabelecida (arquivo:emissora/rec1)") == 1; }))
        << HistoryText(install.History());
    EXPECT_EQ(countPrefix("REC 1: falha na cópia para o arquivo"), 1) << HistoryText(install.History());
    ASSERT_EQ(EndSession(program), "");
}

} // namespace
