// A private desktop for the tray tests: an X server (Xvfb), a session bus (dbus-daemon) and
// a tray host (trayer), each started by the test and stopped at its end. Readiness is
// awaited by bounded polling, never by fixed sleeps.
#pragma once

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

class TChildProcess {
public:
    TChildProcess() = default;
    ~TChildProcess() { Stop(); }
    TChildProcess(const TChildProcess&) = delete;
    TChildProcess& operator=(const TChildProcess&) = delete;

    // Starts Args; with ReportFd, the child's descriptor 3 is a pipe whose first line
    // StartAndReadLine returns (Xvfb -displayfd 3, dbus-daemon --print-address=3).
    bool Start(const std::vector<std::string>& Args) { return Spawn(Args, false); }
    std::string StartAndReadLine(const std::vector<std::string>& Args, int TimeoutMs = 15000)
    {
        if (!Spawn(Args, true))
            return "";
        std::string line;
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
        return line.substr(0, line.find('\n'));
    }
    void Stop()
    {
        if (FPid > 0) {
            kill(FPid, SIGTERM);
            int status = 0;
            for (int i = 0; i < 500 && waitpid(FPid, &status, WNOHANG) == 0; ++i)
                usleep(10000);
            if (waitpid(FPid, &status, WNOHANG) == 0) {
                kill(FPid, SIGKILL);
                waitpid(FPid, &status, 0);
            }
            FPid = -1;
        }
        if (FReport >= 0) {
            close(FReport);
            FReport = -1;
        }
    }
    bool IsRunning() const { return FPid > 0; }

private:
    // fork + exec rather than posix_spawn: the child asks to be killed when the test dies,
    // so a crashing test leaves no server behind.
    bool Spawn(const std::vector<std::string>& Args, bool Report)
    {
        Stop();
        std::vector<char*> argv;
        for (const std::string& a : Args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        int fds[2] = {-1, -1};
        if (Report && pipe2(fds, O_CLOEXEC) != 0)
            return false;
        const pid_t parent = getpid();
        const pid_t pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent)
                _exit(127);
            const int devnull = open("/dev/null", O_RDWR);
            dup2(devnull, 0);
            dup2(devnull, 1);
            if (Report && fds[1] == 3)
                fcntl(3, F_SETFD, 0);
            else if (Report)
                dup2(fds[1], 3); // dup2 clears close-on-exec on the copy
            execvp(argv[0], argv.data());
            _exit(127);
        }
        if (Report) {
            close(fds[1]);
            FReport = fds[0];
        }
        FPid = pid > 0 ? pid : -1;
        return pid > 0;
    }

    pid_t FPid = -1;
    int FReport = -1;
};
