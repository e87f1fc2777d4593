// Server processes owned by a test (see uChildProcess.h).
#include "uChildProcess.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Runs one child process per TZORChildProcess object. Start and StartAndReadLine both go through
// Spawn, which calls Stop first, so an object holds at most one child and one report pipe. Stop
// and IsRunning set FPid to -1 once the child is reaped, so a pid the system may have given to
// another process is not signalled.
constexpr auto kStopGrace = std::chrono::seconds(5);
constexpr auto kStopPollStep = std::chrono::milliseconds(10);

// Reaps Pid if it has ended; true when it has.
bool Reaped(pid_t Pid)
{
    int status = 0;
    // With WNOHANG, waitpid gives 0 while the child still runs, so only its own pid means it has
    // ended.
    return waitpid(Pid, &status, WNOHANG) == Pid;
}

} // namespace

bool TZORChildProcess::Start(const std::vector<std::string>& Args)
{
    return Spawn(Args, false);
}

std::string TZORChildProcess::StartAndReadLine(const std::vector<std::string>& Args, int TimeoutMs)
{
    if (!Spawn(Args, true))
        return "";
    std::string line;
    // One deadline covers the whole line, however many reads it takes: with 15000 ms and a first
    // piece after 4000, the next poll gets about 11000.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    while (line.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now()).count();
        pollfd p{FReport, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) != 1)
            return "";
        char buf[256];
        const ssize_t n = read(FReport, buf, sizeof(buf));
        if (n <= 0)
            return "";
        line.append(buf, static_cast<size_t>(n));
    }
    // Bytes read after the newline are dropped. FReport stays open until Stop, so a later write by
    // the child does not meet a closed pipe.
    return line.substr(0, line.find('\n'));
}

void TZORChildProcess::Stop()
{
    if (FPid > 0) {
        kill(FPid, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + kStopGrace;
        bool ended = Reaped(FPid);
        while (!ended && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(kStopPollStep);
            ended = Reaped(FPid);
        }
        if (!ended) {
            kill(FPid, SIGKILL);
            // SIGKILL cannot be caught or ignored, so this wait may block.
            waitpid(FPid, nullptr, 0);
        }
        FPid = -1;
    }
    if (FReport >= 0) {
        close(FReport);
        FReport = -1;
    }
}

bool TZORChildProcess::IsRunning()
{
    if (FPid > 0 && Reaped(FPid))
        FPid = -1;
    return FPid > 0;
}

// fork + exec rather than posix_spawn: the child asks to be killed when the test dies. The
// signal follows the thread that forked, which is the test's main thread here.
pid_t ZORForkTestChild(char* const* Argv, const TZORChildSetup& Setup)
{
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died between fork and prctl, its death signal would never come; a changed
    // parent pid shows that case.
    if (getppid() != parent)
        _exit(127);
    const int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    if (Setup.StderrFd >= 0)
        dup2(Setup.StderrFd, 2);
    // dup2 of a descriptor onto itself does nothing and would leave close-on-exec set, so the flag
    // is cleared directly.
    if (Setup.ReportFd == 3)
        fcntl(3, F_SETFD, 0);
    else if (Setup.ReportFd >= 0)
        dup2(Setup.ReportFd, 3); // dup2 clears close-on-exec on the copy
    // A blocked mask and ignored signals survive exec; a child that inherited a blocked SIGTERM
    // would make Stop wait out its whole grace.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (const int sig : {SIGTERM, SIGHUP, SIGINT, SIGPIPE})
        signal(sig, SIG_DFL);
    if (Setup.Envp)
        execvpe(Argv[0], Argv, Setup.Envp);
    else
        execvp(Argv[0], Argv);
    // Reached only when exec fails; _exit skips the exit handlers and stdio buffers copied from
    // the test.
    _exit(127);
}

bool TZORChildProcess::Spawn(const std::vector<std::string>& Args, bool Report)
{
    Stop();
    if (Args.empty())
        return false;
    std::vector<char*> argv;
    for (const std::string& a : Args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int fds[2] = {-1, -1};
    if (Report && pipe2(fds, O_CLOEXEC) != 0)
        return false;
    TZORChildSetup setup;
    setup.ReportFd = Report ? fds[1] : -1;
    const pid_t pid = ZORForkTestChild(argv.data(), setup);
    if (Report) {
        // While this process held the write end, read could not report the end of the pipe when
        // the child exits.
        close(fds[1]);
        if (pid > 0)
            FReport = fds[0];
        else
            close(fds[0]);
    }
    FPid = pid > 0 ? pid : -1;
    return pid > 0;
}
