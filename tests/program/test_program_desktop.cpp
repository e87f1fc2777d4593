// The built program on a private desktop with a tray (Xvfb, session bus, tray host),
// started by the session with "start minimised" set, so its window waits hidden in the tray:
// a second start ends at once without a window and brings the first one's window back, and
// the end of the session while hidden in the tray finishes the recordings.
#include <QApplication>
#include <QSystemTrayIcon>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "PulseFixture.h"
#include "uAppWindowMessages.h"
#include "uDesktopSession.h"
#include "uProgramRun.h"

namespace {

TZORDesktopSession* Desktop = nullptr; // made in main()
TPulseFixture* Pulse = nullptr;

const std::string SessionLine = "Software encerrado (fim da sessão).";

// How many windows with the main window's caption are on the screen (mapped and viewable).
int VisibleMainWindows()
{
    return ZORCountVisibleWindows(std::string("--name '^") + ZOR_WINDOW_CAPTION + "$'");
}

class ProgramDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Pulse->IsRunning()) << Pulse->LastError();
        ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable()) << "no tray host";
    }

    // Recording from the tone, started by the session, to go to the tray at once.
    static TTestConfig InTheTray()
    {
        TTestConfig c;
        c.Device = TPulseFixture::ToneSourceDescription;
        c.MinimizedToTray = true;
        return c;
    }
    static std::vector<std::string> Env(const TProgramInstall& Install)
    {
        return Install.Environment({{"DBUS_SESSION_BUS_ADDRESS", Desktop->BusAddress()}});
    }
    // Started with "--winstart" and recording: the first segment's creation is logged from
    // the message loop, so by then the start-up (and the hiding) is over.
    static void StartInTheTray(TProgramProcess& Program, const TProgramInstall& Install,
                               const std::vector<std::string>& Args = {"--WinStart"})
    {
        ASSERT_TRUE(Program.Start(Install.Program(), Args, Env(Install)));
        ASSERT_EQ(WaitUntilRecording(Install), "") << Program.Stderr();
        const auto loopRuns = [&] {
            for (const std::string& m : HistoryMessages(Install.History()))
                if (m.rfind("REC 1: arquivo criado (", 0) == 0)
                    return true;
            return false;
        };
        ASSERT_TRUE(PollFor(loopRuns)) << HistoryText(Install.History());
        ASSERT_EQ(VisibleMainWindows(), 0) << "the start by the session showed the window";
    }
};

TEST_F(ProgramDesktop, OnlyTheExactArgumentMarksAStartBySession)
{
    {
        SCOPED_TRACE("--WINSTART after another argument: to the tray");
        TProgramInstall install(InTheTray());
        TProgramProcess program;
        StartInTheTray(program, install, {"--other", "--WINSTART"});
        EXPECT_EQ(EndSession(program), "");
    }
    {
        SCOPED_TRACE("--winstart=1 is another argument: the window shows");
        TProgramInstall install(InTheTray());
        TProgramProcess program;
        ASSERT_TRUE(program.Start(install.Program(), {"--winstart=1"}, Env(install)));
        EXPECT_TRUE(PollFor([] { return VisibleMainWindows() == 1; })) << HistoryText(install.History());
        EXPECT_EQ(EndSession(program), "");
    }
}

TEST_F(ProgramDesktop, ASecondStartEndsWithoutAWindowAndBringsTheFirstBack)
{
    TProgramInstall install(InTheTray());
    TProgramProcess first;
    StartInTheTray(first, install);

    TProgramProcess second;
    ASSERT_TRUE(second.Start(install.Program(), {}, Env(install)));
    ASSERT_TRUE(second.WaitExit(15000)) << "the second start kept running";
    EXPECT_EQ(second.How(), "exit 0") << second.Stderr();
    EXPECT_TRUE(PollFor([] { return VisibleMainWindows() == 1; })) << "the first window did not come back";
    EXPECT_EQ(CountMessage(install.History(), "Software iniciado."), 1) << "the second start opened a window";
    EXPECT_TRUE(first.Running());

    EXPECT_EQ(EndSession(first), "");
}

TEST_F(ProgramDesktop, SessionEndWhileHiddenInTheTrayFinishesTheRecordingsAndEnds)
{
    TProgramInstall install(InTheTray());
    TProgramProcess program;
    StartInTheTray(program, install);

    ASSERT_EQ(EndSession(program), "");
    // The file the stop closed is in the history before the last line.
    const std::vector<std::string> last = LastMessages(install.History(), 3);
    ASSERT_EQ(last.size(), 3u) << HistoryText(install.History());
    EXPECT_EQ(last[0], "Gravações paradas.") << HistoryText(install.History());
    EXPECT_EQ(last[1].rfind("REC 1: arquivo finalizado (", 0), 0u) << HistoryText(install.History());
    EXPECT_EQ(last[2], SessionLine);
    EXPECT_EQ(CheckSegmentsWhole(install.Recordings(), ZOR_PCM_SAMPLE_RATE) /* a second at least */, "");
}

} // namespace

int main(int argc, char** argv)
{
    TPulseFixture pulse;
    pulse.Start(); // its failure is reported by each test
    Pulse = &pulse;
    return ZORRunDesktopTests(argc, argv, Desktop, {.RuntimePrefix = "zor-program-desktop"});
}
