// The early disk warning through the session both hosts run, with the real modules recording
// and the free space made up by the look the test gives: a day left, an hour left and back,
// each said once in the history, a balloon for each warning and the tray tip while it
// stands; nothing while not recording. And the worker that looks: a folder that hangs holds
// up neither the main thread nor the end.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "uAppWindowMessages.h"
#include "uControllerHarness.h"
#include "uDiskWatch.h"
#include "uQtWait.h"

using namespace std::chrono_literals;

namespace {

std::atomic<uint64_t> gFree{0};

TZORDiskReading MadeUpLook(const std::string&)
{
    return {true, 0, gFree.load(), 7};
}

// Free space for Seconds of REC 1 at 128 kbit/s.
uint64_t SecondsOf128(uint64_t Seconds)
{
    return Seconds * 16000;
}

int Count(const std::vector<std::string>& Lines, const std::string& Line)
{
    return static_cast<int>(std::count(Lines.begin(), Lines.end(), Line));
}

const TNotification* LastBalloon()
{
    return TControllerHarness::Notifications.empty() ? nullptr : &TControllerHarness::Notifications.back();
}

std::string LastTip()
{
    return TControllerHarness::TrayUpdates.empty() ? std::string() : TControllerHarness::TrayUpdates.back().Tip;
}

} // namespace

TEST(AppDisks, ADayLeftAnHourLeftAndBackAreEachSaidOnce)
{
    setenv("LC_ALL", "C", 1);
    gFree = SecondsOf128(30 * 3600);
    TControllerHarness h;
    h.SessionOptions.RecordAlways = true; // as the service: recording from the start
    h.SessionOptions.DiskCheckFirst = 10ms;
    h.SessionOptions.DiskCheckEvery = 20ms;
    h.SessionOptions.DiskLook = MadeUpLook;
    std::string error;
    ASSERT_TRUE(h.Start(error)) << error;
    h.WriteIni("[Atualizacao]\nVerificarAoIniciar=0\n");
    ASSERT_TRUE(h.Session().Start(0, false));
    ASSERT_TRUE(h.C().RecordingActive());
    const TZORDiskMonitor& disks = h.Session().Disks();
    ASSERT_TRUE(h.WaitFor([&] { return disks.Forecast(0).Known; }, 5000));
    EXPECT_FALSE(disks.Forecast(1).Known) << "REC 2 is off";
    EXPECT_EQ(FreeSpaceText(disks.Forecast(0)), "Livre: 1.7 GB \u00B7 cerca de 1 dia");

    const std::string day = "REC 1: o disco da pasta de gravação enche em cerca de 20 h (livre: 1.2 GB).";
    gFree = SecondsOf128(20 * 3600);
    ASSERT_TRUE(h.WaitForHistory(day, 5000));
    ASSERT_NE(LastBalloon(), nullptr);
    EXPECT_EQ(*LastBalloon(), (TNotification{"ZOR Ravelo \u2014 Atenção",
                                             "REC 1: o disco enche em cerca de 20 h. Libere espaço na pasta de gravação.",
                                             ZOR_NOTIFY_ICON_WARNING}));
    EXPECT_TRUE(h.WaitFor([] { return LastTip() == "ZOR Ravelo - Gravando\nREC 1: disco cheio em cerca de 20 h"; }))
        << LastTip();
    const size_t balloons = TControllerHarness::Notifications.size();
    const uint64_t seen = disks.Generation();
    ASSERT_TRUE(h.WaitFor([&] { return disks.Generation() >= seen + 5; }, 5000)) << "more looks at the same space";
    EXPECT_EQ(Count(h.History(), day), 1);
    EXPECT_EQ(TControllerHarness::Notifications.size(), balloons);

    const std::string hour =
        "REC 1: ATENÇÃO, o disco da pasta de gravação enche em cerca de 30 min (livre: 29 MB).";
    gFree = SecondsOf128(30 * 60);
    ASSERT_TRUE(h.WaitForHistory(hour, 5000));
    EXPECT_EQ(TControllerHarness::Notifications.size(), balloons + 1);
    EXPECT_TRUE(h.WaitFor([] { return LastTip() == "ZOR Ravelo - Gravando\nREC 1: disco cheio em cerca de 30 min"; }));

    const std::string back = "REC 1: espaço em disco normalizado (livre: 2.0 TB, cerca de 1447 dias).";
    gFree = SecondsOf128(1447ull * 86400);
    ASSERT_TRUE(h.WaitForHistory(back, 5000));
    EXPECT_EQ(TControllerHarness::Notifications.size(), balloons + 1) << "no balloon for good news";
    EXPECT_TRUE(h.WaitFor([] { return LastTip() == "ZOR Ravelo - Gravando"; })) << LastTip();

    // Not recording: nothing fills the disk, so nothing is said.
    h.C().StopRecording(ZOR_STOP_REASON_USER);
    gFree = SecondsOf128(10 * 60);
    const uint64_t stopped = disks.Generation();
    ASSERT_TRUE(h.WaitFor([&] { return disks.Generation() >= stopped + 3; }, 5000));
    EXPECT_EQ(h.HistoryStarting("REC 1: ATENÇÃO").size(), 1u);
    EXPECT_EQ(TControllerHarness::Notifications.size(), balloons + 1);
    h.Session().Close();
    unsetenv("LC_ALL");
}

TEST(DiskWatch, AFolderThatHangsHoldsUpNeitherTheCallerNorTheEnd)
{
    std::mutex lock;
    std::condition_variable released;
    bool release = false;
    std::atomic<int> looks{0}, ended{0};
    const auto hangingLook = [&](const std::string&) {
        ++looks;
        {
            std::unique_lock<std::mutex> l(lock);
            released.wait(l, [&] { return release; });
        }
        ++ended; // the last this test's objects are touched
        return TZORDiskReading{true, 0, 1, 1};
    };
    {
        QObject host;
        TZORWindowRegistration reg(&host);
        auto watch = std::make_unique<TZORDiskWatch>(reg.Handle(), hangingLook);
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 20; ++i)
            watch->Request({"/a", "", "/c"});
        EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms) << "requests return at once";
        ASSERT_TRUE(WaitFor([&] { return looks.load() == 1; }, 5000));
        const auto stopping = std::chrono::steady_clock::now();
        watch->Stop(200);
        EXPECT_LT(std::chrono::steady_clock::now() - stopping, 2s) << "the end does not wait for the look";
        watch.reset();
    }
    // The look ends later; the worker it was on ends with it, posting nothing to the host gone.
    {
        std::lock_guard<std::mutex> l(lock);
        release = true;
    }
    released.notify_all();
    EXPECT_TRUE(WaitFor([&] { return ended.load() == looks.load(); }, 5000));
    EXPECT_EQ(looks.load(), 1) << "the waiting requests were one, and the end dropped it";
}

TEST(DiskWatch, ARealFolderIsLookedAt)
{
    const TZORDiskReading tmp = LookAtFolder("/tmp");
    EXPECT_TRUE(tmp.Known);
    EXPECT_GT(tmp.FreeBytes, 0u);
    const TZORDiskReading missing = LookAtFolder("/nao/existe/zor");
    EXPECT_FALSE(missing.Known);
    EXPECT_EQ(missing.Errno, ENOENT);
}
