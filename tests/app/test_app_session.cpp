// The session both hosts share, driven without a window: the service's start records whatever
// the automatic start says, the recurring tasks (the retention among them) keep the periods
// they are given, module events reach the observers after the controller, and the end can let
// the recorders' last lines in before its own.
#include <gtest/gtest.h>

#include <QTimer>
#include <algorithm>
#include <chrono>

#include "uControllerHarness.h"
#include "uLoopbackPorts.h"
#include "uMetricsText.h"
#include "uTestFiles.h"
#include "uTestHttp.h"
#include "uZORErrors.h"
#include "uZORFiles.h"

using namespace std::chrono_literals;

namespace {

// Ends in a line break, so a test can append further sections straight after it. With the
// automatic start off, a recording in these tests comes either from RecordAlways or from an
// explicit StartRecording.
const std::string kNoUpdateCheck =
    "[Geral]\nIniciarGravacoesAoAbrir=0\n[Atualizacao]\nVerificarAoIniciar=0\n";

} // namespace

// One task is added before the start and one while running, to show that both tick and both end
// with the close. The counters are captured by reference and die before the harness, so Close has
// to come while they still exist.
TEST(AppSession, TheServiceStartRecordsAndTheTasksKeepTheirPeriods)
{
    TControllerHarness h;
    h.SessionOptions.RecordAlways = true;
    // The first delay and the later period are far apart, so the timer's interval alone tells
    // which of the two is in force: 40 until the first run, 5000 after it.
    h.SessionOptions.RetentionFirst = 40ms;
    h.SessionOptions.RetentionEvery = 5000ms;
    std::string error;
    ASSERT_TRUE(h.Start(error)) << error;
    h.WriteIni(kNoUpdateCheck);
    int early = 0;
    h.Session().AddPeriodicTask("early", 30ms, 30ms, [&] { ++early; });
    EXPECT_EQ(h.Session().RetentionTimer(), nullptr) << "no task runs before the start";

    ASSERT_TRUE(h.Session().Start(0, false));
    EXPECT_TRUE(h.Session().Running());
    EXPECT_TRUE(h.C().RecordingActive()) << "the service records without the automatic start";
    EXPECT_TRUE(h.Dialogs.Boxes.empty());
    QTimer* retention = h.Session().RetentionTimer();
    ASSERT_NE(retention, nullptr);
    EXPECT_EQ(retention->interval(), 40);
    ASSERT_TRUE(h.WaitFor([&] { return retention->interval() == 5000; }, 5000)) << "the later period";
    // Three ticks at 30 ms take about 90 ms; the 5000 is only the limit of the wait.
    ASSERT_TRUE(h.WaitFor([&] { return early >= 3; }, 5000));
    // A task added to a running session starts at once.
    int late = 0;
    h.Session().AddPeriodicTask("late", 20ms, 20ms, [&] { ++late; });
    ASSERT_TRUE(h.WaitFor([&] { return late >= 2; }, 5000));

    h.Session().Close();
    const int earlyAtClose = early, lateAtClose = late;
    // Long enough for a task left alive to show: 150 ms is five periods of the early task and
    // seven of the late one.
    h.Pump(150);
    EXPECT_EQ(early, earlyAtClose) << "no task runs after the close";
    EXPECT_EQ(late, lateAtClose);
    // The pointer taken after the start is read again here, so the close must stop the timer
    // without deleting it.
    EXPECT_FALSE(retention->isActive());
}

// Without RecordAlways the ini's IniciarGravacoesAoAbrir=0 decides: the session starts and its
// tasks run, but nothing records. No retention periods are set here, so the 60000 ms is the
// session's own default first delay.
TEST(AppSession, TheWindowsStartFollowsTheAutomaticStart)
{
    TControllerHarness h;
    std::string error;
    ASSERT_TRUE(h.Start(error)) << error;
    h.WriteIni(kNoUpdateCheck);
    ASSERT_TRUE(h.Session().Start(0, false));
    EXPECT_FALSE(h.C().RecordingActive());
    ASSERT_NE(h.Session().RetentionTimer(), nullptr);
    EXPECT_EQ(h.Session().RetentionTimer()->interval(), 60000);
}

TEST(AppSession, AServiceThatCannotRecordRunsNoTask)
{
    TControllerHarness h;
    h.SessionOptions.RecordAlways = true;
    std::string error;
    ASSERT_TRUE(h.Start(error)) << error;
    // REC 1 without a retention: the settings cannot record.
    h.WriteIni(kNoUpdateCheck + "[REC1]\nRetencaoDias=0\n");
    // A refused start must leave nothing half running: no recording and no retention timer. The
    // settings stay loaded, so SettingsProblems can still name the reason.
    EXPECT_FALSE(h.Session().Start(0, false));
    EXPECT_FALSE(h.Session().Running());
    EXPECT_FALSE(h.C().RecordingActive());
    EXPECT_EQ(h.Session().RetentionTimer(), nullptr);
    EXPECT_FALSE(h.C().SettingsProblems(h.C().Config()).empty());
}

TEST(AppSession, ObserversFollowTheControllerAndTheEndLetsTheLastFileLinesIn)
{
    TControllerHarness h;
    std::string error;
    ASSERT_TRUE(h.Start(error)) << error;
    h.WriteIni(kNoUpdateCheck);
    ASSERT_TRUE(h.Session().Start(0, false));
    std::vector<TZORModuleEvent> seen;
    // Runs parallel to seen: entry i is the whole history as it stood when event i reached the
    // observer.
    std::vector<std::vector<std::string>> historyAtEvent;
    h.Session().AddModuleEventObserver([&](const TZORModuleEvent& E) {
        seen.push_back(E);
        historyAtEvent.push_back(h.History());
    });
    h.C().StartRecording();
    ASSERT_TRUE(h.C().RecordingActive());
    ASSERT_TRUE(h.WaitFor([&] { return !h.HistoryStarting("REC 1: arquivo criado (").empty(); }));
    // Other modules' events may come first, so the first one from a recorder is picked. The
    // iterator points into seen, which the observer grows; handle no events until its last use
    // below, or a push_back may invalidate it.
    const auto created = std::find_if(seen.begin(), seen.end(), [](const TZORModuleEvent& E) {
        return E.Source == TZORModuleEvent::TSource::Recorder;
    });
    ASSERT_NE(created, seen.end());
    EXPECT_EQ(created->Slot, 0);
    EXPECT_EQ(created->Event, ZOR_REC_EVENT_FILE_CREATED);
    EXPECT_EQ(h.HistoryStarting("REC 1: arquivo criado (")[0], "REC 1: arquivo criado (" + ZORFileNameOf(created->Detail) + ").")
        << "the observer gets the file";
    const std::vector<std::string>& then = historyAtEvent[static_cast<size_t>(created - seen.begin())];
    ASSERT_FALSE(then.empty());
    EXPECT_EQ(then.back().rfind("REC 1: arquivo criado (", 0), 0u)
        << "the controller logged before the observer ran: " << then.back();

    // Some audio in the open file, so that the end finishes it rather than removing it empty.
    ASSERT_TRUE(h.WaitFor([&] {
        TZORRecorderSlotStatus status{};
        return h.Modules().RecGetSlotStatus(0, &status) == ERR_OK && status.ElapsedSeconds >= 1;
    }));
    // No wait follows: the recorder's closing line is posted from its writer's thread, so
    // EndSession itself must handle it before adding its own line. That gives the order checked
    // below: stopped, file finished, service stopped.
    h.Session().EndSession(kServiceStoppedLine);
    const std::vector<std::string> all = h.History();
    // Also keeps the unsigned size() - 3 below from wrapping round.
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(all[all.size() - 3], "Gravações paradas.");
    EXPECT_EQ(all[all.size() - 2].rfind("REC 1: arquivo finalizado (", 0), 0u) << all[all.size() - 2];
    EXPECT_EQ(all.back(), kServiceStoppedLine);
    EXPECT_TRUE(h.C().ShutdownConfirmed());
    EXPECT_FALSE(h.C().RecordingActive());
}

TEST(AppSession, TheWindowsSessionServesMetricsAndArchivesWhatItCloses)
{
    TControllerHarness h;
    std::string error;
    ASSERT_TRUE(h.Start(error)) << error;
    const int port = FreeLoopbackPort();
    const std::string archive = h.Dir() + "/arquivo-local";
    h.WriteIni(kNoUpdateCheck + "[REC1]\nReplicar=" + archive + "\n[Monitoramento]\nPorta=" + std::to_string(port) + "\n");
    ASSERT_TRUE(h.Session().Start(0, false));
    EXPECT_TRUE(h.HasHistory("Monitoramento: métricas disponíveis em http://127.0.0.1:" + std::to_string(port) + "/metrics."));
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/metrics";
    std::string text;
    // The answer comes from the exposer's threads while the main thread runs its loop.
    ASSERT_TRUE(h.WaitFor([&] {
        text = TestHttpRequest(url, "GET", 2000).Body;
        // A metric missing from the answer has no value and so never equals 0.0; an empty or
        // failed answer just means another try.
        return MetricValue(text, "zorvigil_recording{rec=\"REC1\"}") == 0.0;
    })) << text;

    h.C().StartRecording();
    ASSERT_TRUE(h.WaitFor([&] {
        text = TestHttpRequest(url, "GET", 2000).Body;
        return MetricValue(text, "zorvigil_recording{rec=\"REC1\"}") == 1.0;
    })) << text;
    // Gives the file some audio, since a stop removes an empty one and there would be nothing to
    // archive.
    h.Pump(500);
    h.C().StopRecording(ZOR_STOP_REASON_USER);
    ASSERT_TRUE(h.WaitFor([&] { return !h.HistoryStarting("REC 1: arquivo finalizado (").empty(); }));
    const std::string line = h.HistoryStarting("REC 1: arquivo finalizado (")[0];
    // Cuts the prefix and the closing ")." off the line: with a.mp3 it has 34 characters, less 27
    // and 2 leaves the 5 of the name.
    const std::string name = line.substr(std::string("REC 1: arquivo finalizado (").size(),
                                         line.size() - std::string("REC 1: arquivo finalizado (").size() - 2);
    // An absolute folder is an rclone destination too.
    ASSERT_TRUE(h.WaitFor([&] {
        const std::string copy = ReadFileBytes(archive + "/" + name);
        // The check for empty keeps two reads that both gave nothing from passing as equal copies.
        return !copy.empty() && copy == ReadFileBytes(h.RecFolder(1) + "/" + name);
    })) << name;
    // The copy can be complete before the counters show it, so this waits again, and takes all
    // three values from one answer.
    ASSERT_TRUE(h.WaitFor([&] {
        text = TestHttpRequest(url, "GET", 2000).Body;
        return MetricValue(text, "zorvigil_segments_closed_total{rec=\"REC1\"}") == 1.0 &&
               MetricValue(text, "zorvigil_archive_backlog_files") == 0.0 &&
               MetricValue(text, "zorvigil_archive_last_success_timestamp_seconds").value_or(0) > 0;
    })) << text;

    h.Session().Close();
    EXPECT_EQ(TestHttpRequest(url, "GET", 2000).Status, 0) << "the port closes with the session";
}
