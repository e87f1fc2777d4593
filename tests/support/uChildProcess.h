// A server process a test starts and owns (an X server, a session bus, a tray host): killed
// when the owner stops it or goes away, and also when the test process dies, so a crashing
// test leaves no server behind.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// What a process started by a test gets besides its arguments.
struct TZORChildSetup {
    char* const* Envp = nullptr; // null: this process's environment
    int StderrFd = -1;           // -1: inherited
    int ReportFd = -1;           // >= 0: becomes the child's descriptor 3
};
// fork + exec of Argv (Argv[0] searched on PATH) as a child that is killed when the test
// process dies, with standard input and output on /dev/null, an empty signal mask and the
// default action for the signals a test may have caught. The child's pid, -1 when fork fails.
pid_t ZORForkTestChild(char* const* Argv, const TZORChildSetup& Setup = {});

class TZORChildProcess {
public:
    TZORChildProcess() = default;
    ~TZORChildProcess() { Stop(); }
    TZORChildProcess(const TZORChildProcess&) = delete;
    TZORChildProcess& operator=(const TZORChildProcess&) = delete;

    // Starts Args (Args[0] searched on PATH) with the standard input and output on /dev/null
    // and the standard error inherited. Stops a process started before. False when fork fails;
    // a program that cannot be run shows as a process that has ended (!IsRunning()).
    bool Start(const std::vector<std::string>& Args);
    // Starts Args with its descriptor 3 on a pipe and returns the first line the process writes
    // there (Xvfb -displayfd 3, dbus-daemon --print-address=3): the program's own readiness
    // report. Empty when the process ends, closes the pipe or stays silent for TimeoutMs.
    std::string StartAndReadLine(const std::vector<std::string>& Args, int TimeoutMs = 15000);
    // SIGTERM, a bounded wait for the exit, then SIGKILL; nothing when no process runs.
    void Stop();
    // True while a started process has not ended (reaps it when it has).
    bool IsRunning();

private:
    bool Spawn(const std::vector<std::string>& Args, bool Report);

    pid_t FPid = -1;
    int FReport = -1;
};
