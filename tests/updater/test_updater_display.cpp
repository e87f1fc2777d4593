// ZORUpdater's error box on a real display (Xvfb): the box appears with its title while
// the main program is already running again, and answering it ends the updater.
#include <poll.h>

#include <atomic>

#include "uUpdaterTestSupport.h"

namespace {

// A private X server, stopped at destruction.
class TXvfb {
public:
    TXvfb()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        FPid = fork();
        if (FPid == 0) {
            close(fds[0]);
            dup2(fds[1], 3);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execlp("Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "800x600x24", nullptr);
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        while (poll(&p, 1, 10000) > 0) {
            char c;
            if (read(fds[0], &c, 1) != 1 || c == '\n')
                break;
            number += c;
        }
        close(fds[0]);
        if (!number.empty())
            Display = ":" + number;
    }
    ~TXvfb()
    {
        if (FPid > 0) {
            kill(FPid, SIGTERM);
            waitpid(FPid, nullptr, 0);
        }
    }
    std::string Display;

private:
    pid_t FPid = -1;
};

std::string RunCapture(const std::string& Command)
{
    std::string out;
    if (FILE* p = popen(Command.c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, p))
            out += buf;
        pclose(p);
    }
    return out;
}

TEST(UpdaterDisplay, ErrorBoxIsShownAfterTheProgramIsBackAndAnsweringItEndsTheUpdater)
{
    TXvfb x;
    ASSERT_FALSE(x.Display.empty()) << "Xvfb did not start";
    TUpdaterSandbox box("updater-display");
    ASSERT_TRUE(BuildZip(box.Package, {{"Docs/", ""}}));

    TUpdaterRun run;
    std::atomic<bool> ended{false};
    std::thread updater([&] {
        run = box.Run(box.StandardArgs(), {"DISPLAY=" + x.Display});
        ended = true;
    });

    // Found by an ASCII part of the title, then compared whole (xdotool's patterns depend
    // on the locale).
    const std::string title = "ZOR Ravelo \u2014 Erro na Atualização";
    const std::string xdotool = "DISPLAY=" + x.Display + " xdotool ";
    // Bounded by time, not by tries: under a loaded machine each search itself takes long.
    // An updater that ended has no box to find.
    std::string window;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (window.empty() && !ended && std::chrono::steady_clock::now() < deadline) {
        const std::string found = RunCapture(xdotool + "search --name 'Erro na Atualiza' 2>/dev/null");
        window = found.substr(0, found.find('\n'));
        if (window.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!window.empty()) {
        EXPECT_EQ(RunCapture(xdotool + "getwindowname " + window), title + "\n");
        // The program is already running again while the box waits.
        EXPECT_EQ(box.WaitForStarts(), "v1 args=0 cwd=" + box.InstallDir.string() + "\n");
        EXPECT_FALSE(ended) << "the updater should still wait for the box";
        // Answer the box the way a user does: focus it and press Enter on its OK button.
        RunCapture(xdotool + "windowfocus --sync " + window + " key Return");
    }
    updater.join();
    EXPECT_FALSE(window.empty()) << "no error box; the updater said:\n" << run.Stderr;
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Stderr.rfind(kFailureBox + "Pacote de atualização vazio.\n", 0), 0u) << run.Stderr;
}

} // namespace
