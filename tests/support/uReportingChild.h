// A program a test or benchmark runs as a child with its standard output on a pipe, which
// reports what it measured in `key=value` words: the audio module captures one device per
// process, so sources that must be recorded at once each get a process of their own.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

// Starts Argv (Argv[0] a path, or a name looked up on PATH) with its standard output on a
// pipe, whose reading end goes to *Out (close-on-exec). The child's pid, -1 when it cannot
// be started (nothing is left open then).
inline pid_t SpawnWithPipedOutput(std::vector<std::string> Argv, int* Out)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::vector<char*> argv;
    for (std::string& a : Argv)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (pid < 0)
        close(fds[0]);
    else
        *Out = fds[0];
    return pid;
}

// A program run with its standard output on a pipe, which reports in `key=value` words.
class TReportingChild {
public:
    // Starts Argv (Argv[0] is the program's path); false when it cannot be started.
    bool Start(std::vector<std::string> Argv)
    {
        FPid = SpawnWithPipedOutput(std::move(Argv), &FOut);
        return FPid > 0;
    }
    // Waits for the end and gives the words it wrote; empty unless it exited with status 0.
    std::map<std::string, std::string> Finish()
    {
        std::string text;
        char buf[4096];
        ssize_t n;
        while (FOut >= 0 && ((n = read(FOut, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)))
            if (n > 0)
                text.append(buf, static_cast<size_t>(n));
        if (FOut >= 0)
            close(FOut);
        FOut = -1;
        int status = 0;
        while (FPid > 0 && waitpid(FPid, &status, 0) < 0 && errno == EINTR) {
        }
        std::map<std::string, std::string> values;
        if (FPid <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return values;
        FPid = -1;
        std::istringstream words(text);
        for (std::string word; words >> word;)
            if (const size_t eq = word.find('='); eq != std::string::npos)
                values[word.substr(0, eq)] = word.substr(eq + 1);
        return values;
    }
    ~TReportingChild()
    {
        if (FPid > 0)
            Finish();
    }

private:
    pid_t FPid = -1;
    int FOut = -1;
};
