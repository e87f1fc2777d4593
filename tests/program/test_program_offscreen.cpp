// The built program on Qt's offscreen platform, recording from the private sound server: the
// end of the session (SIGTERM) while recording and while a start-up box is open, and a start
// without any display.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>

#include "uPulseSuite.h"
#include "uProgramRun.h"

namespace {

const std::string SessionLine = "Software encerrado (fim da sessão).";

class ProgramOffscreen : public TPulseSuite<ProgramOffscreen> {
protected:
    static TTestConfig Recording()
    {
        TTestConfig c;
        c.Device = TPulseFixture::ToneSourceDescription;
        return c;
    }
    // An empty optional stands for a variable the program must start without. Removing both
    // display variables keeps it off the desktop of whoever runs the tests.
    static std::map<std::string, std::optional<std::string>> Offscreen()
    {
        return {{"QT_QPA_PLATFORM", "offscreen"}, {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}};
    }
};

TEST_F(ProgramOffscreen, SessionEndWhileRecordingFinishesEverySegmentAndEndsTheProgram)
{
    TProgramInstall install(Recording());
    TProgramProcess program;
    ASSERT_TRUE(program.Start(install.Program(), {}, install.Environment(Offscreen())));
    const std::string notRecording = WaitUntilRecording(install);
    ASSERT_EQ(notRecording, "") << program.Stderr();

    // The second signal lands while the first one's stop is still running: harmless.
    ASSERT_EQ(EndSession(program, 2), "");

    // The file the stop closed is in the history before the last line.
    const std::vector<std::string> last = LastMessages(install.History(), 3);
    ASSERT_EQ(last.size(), 3u) << HistoryText(install.History());
    EXPECT_EQ(last[0], "Gravações paradas.") << HistoryText(install.History());
    EXPECT_EQ(last[1].rfind("REC 1: arquivo finalizado (", 0), 0u) << HistoryText(install.History());
    EXPECT_EQ(last[2], SessionLine);
    EXPECT_EQ(CountMessage(install.History(), SessionLine), 1);
    EXPECT_EQ(CountMessage(install.History(), "Software encerrado."), 0) << "the close asked again";
    EXPECT_EQ(CheckSegmentsWhole(install.Recordings(), ZOR_PCM_SAMPLE_RATE) /* a second at least */, "");
}

TEST_F(ProgramOffscreen, SessionEndWhileAStartUpBoxIsOpenEndsTheProgram)
{
    // Retention 0 for REC 1: the start-up check refuses the configuration and a warning box
    // waits for an answer; the message loop has not started yet.
    TTestConfig config = Recording();
    config.Rec1RetentionDays = 0;
    TProgramInstall install(config);
    TProgramProcess program;
    ASSERT_TRUE(program.Start(install.Program(), {}, install.Environment(Offscreen())));
    // The box itself is not visible from outside the process. The validation line in the history
    // is the sign that start-up got that far, so the signal is not sent earlier.
    const auto boxOpen = [&] {
        for (const std::string& m : HistoryMessages(install.History()))
            if (m.rfind("Falha na validação inicial: ", 0) == 0)
                return true;
        return false;
    };
    ASSERT_TRUE(PollFor(boxOpen)) << HistoryText(install.History()) << program.Stderr();

    // The signal has to end both the waiting box and the start-up behind it. Closing the box alone
    // would let the program go on to its message loop.
    ASSERT_EQ(EndSession(program), "") << "the box or a message loop kept the program alive";
    EXPECT_EQ(LastMessages(install.History(), 1), std::vector<std::string>{SessionLine})
        << HistoryText(install.History());
    // A refused configuration must not start recording, neither before the box nor after the
    // signal closes it.
    EXPECT_EQ(CountMessage(install.History(), "Gravações iniciadas."), 0);
}

// The window opens before the sound server (a desktop log-in) with the automatic start set:
// no box, one line that it waits, and the recordings start once the server and the device are
// there.
TEST_F(ProgramOffscreen, ASoundServerStartedLaterIsWaitedForByTheAutomaticStart)
{
    TProgramInstall install(Recording());
    ASSERT_TRUE(Pulse->KillServer()) << Pulse->LastError();
    TProgramProcess program;
    ASSERT_TRUE(program.Start(install.Program(), {}, install.Environment(Offscreen())));
    const std::string waiting = std::string("Aguardando o servidor de som e o dispositivo de áudio \"") +
                                TPulseFixture::ToneSourceDescription + "\" para iniciar as gravações.";
    const bool waited = PollFor([&] { return CountMessage(install.History(), waiting) == 1; });
    const bool restarted = Pulse->RestartServer();
    ASSERT_TRUE(waited) << HistoryText(install.History()) << program.Stderr();
    ASSERT_TRUE(restarted) << Pulse->LastError();
    ASSERT_EQ(WaitUntilRecording(install), "") << HistoryText(install.History()) << program.Stderr();
    for (const std::string& m : HistoryMessages(install.History()))
        EXPECT_NE(m.rfind("Falha na validação inicial", 0), 0u) << "the start-up box was shown: " << m;
    ASSERT_EQ(EndSession(program), "");
}

TEST_F(ProgramOffscreen, WithoutADisplayTheProgramSaysSoInOneLineAndFails)
{
    // The base for every case: all three variables removed. A case lists just what it changes or
    // wants to stress.
    const std::map<std::string, std::optional<std::string>> nothing{
        {"QT_QPA_PLATFORM", std::nullopt}, {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}};
    // Four ways to have no usable display. In the third an X display is named but the platform
    // asked for is Wayland, so a check for just any display variable would wrongly let it through.
    // The fourth has DISPLAY present but empty, which must count as no display.
    struct {
        const char* Case;
        std::map<std::string, std::optional<std::string>> Env;
    } cases[] = {
        {"no platform and no display", nothing},
        {"X11 asked for, no DISPLAY", {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", std::nullopt}}},
        {"Wayland asked for, only an X display",
         {{"QT_QPA_PLATFORM", "wayland"}, {"DISPLAY", ":99"}, {"WAYLAND_DISPLAY", std::nullopt}}},
        {"a list of two that both need a display", {{"QT_QPA_PLATFORM", "wayland;xcb"}, {"DISPLAY", ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        TProgramInstall install(Recording());
        // The case is laid over the base. For the list of two platforms this gives "wayland;xcb",
        // an empty DISPLAY and, from the base, no WAYLAND_DISPLAY.
        std::map<std::string, std::optional<std::string>> env = nothing;
        for (const auto& [k, v] : c.Env)
            env[k] = v;
        TProgramProcess program;
        ASSERT_TRUE(program.Start(install.Program(), {}, install.Environment(env)));
        ASSERT_TRUE(program.WaitExit(15000));
        // Qt aborts the process when it cannot set up a platform, which would show as a signal.
        // Zero here means that the program noticed the problem itself and ended with an exit code.
        EXPECT_EQ(program.TermSignal(), 0) << "Qt aborted: " << program.Stderr();
        EXPECT_GT(program.ExitCode(), 0);
        const std::string err = program.Stderr();
        EXPECT_NE(err.find("nenhuma tela disponível"), std::string::npos) << err;
        // Exactly one line break, so neither Qt's own messages nor a repeated one may appear
        // beside the program's line.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        // The program must give up before it reports itself as started, so a failed start leaves
        // no such entry.
        EXPECT_EQ(CountMessage(install.History(), "Software iniciado."), 0);
    }

    SCOPED_TRACE("the platform named on the command line needs no display");
    TProgramInstall install(Recording());
    TProgramProcess program;
    // The environment is the one that failed in the first case, so the argument alone makes the
    // difference. A display check that read just the variables would refuse this start.
    ASSERT_TRUE(program.Start(install.Program(), {"-platform", "offscreen"}, install.Environment(nothing)));
    ASSERT_TRUE(PollFor([&] { return CountMessage(install.History(), "Software iniciado.") == 1; }))
        << program.How() << "\n" << program.Stderr();
    // The program is running normally at this point, so it is ended like a session end and must
    // finish without a complaint.
    EXPECT_EQ(EndSession(program), "");
}

} // namespace
