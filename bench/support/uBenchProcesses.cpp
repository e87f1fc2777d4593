// Child processes of the benchmarks.
#include "uBenchProcesses.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

// Runs a set of commands side by side, feeds each the same PCM through a pipe, and collects their
// exit status and processor time. RunAtOnce starts a child and a Feed thread per command, joins
// the feeders once the input is written, then reaps the children with wait4. A second pair of
// functions puts a command under callgrind and reads the instruction count back from the file it
// leaves.
extern char** environ;

double CpuSeconds(const rusage& U)
{
    return double(U.ru_utime.tv_sec + U.ru_stime.tv_sec) +
           double(U.ru_utime.tv_usec + U.ru_stime.tv_usec) / 1e6;
}

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

namespace {

// Writes Frames frames of Loop to Fd, then closes it.
void Feed(int Fd, const std::vector<int16_t>& Loop, int64_t Frames)
{
    const auto* p = reinterpret_cast<const char*>(Loop.data());
    // Two samples make a stereo frame of 4 bytes. With a loop of 441000 frames and Frames =
    // 1000000, the passes write 441000, 441000 and 118000 frames, the last one 472000 bytes.
    const auto loopFrames = int64_t(Loop.size() / 2);
    for (int64_t f = 0; f < Frames; f += loopFrames) {
        const int64_t bytes = std::min(loopFrames, Frames - f) * 4;
        // A pipe may take less than was asked for, so the rest is written from where the last call
        // ended.
        for (int64_t done = 0; done < bytes;) {
            const ssize_t n = write(Fd, p + done, size_t(bytes - done));
            if (n <= 0) {
                close(Fd);
                return;
            }
            done += n;
        }
    }
    // Closing the write end is what gives the child its end of input.
    close(Fd);
}

} // namespace

std::vector<TChildRun> RunAtOnce(const std::vector<std::vector<std::string>>& Commands,
                                 const std::vector<int16_t>& Loop, int64_t Frames, double& Wall,
                                 const std::vector<std::string>& StderrFiles)
{
    std::vector<TChildRun> results(Commands.size());
    // -1 marks a command that did not start; the reaping loop skips it and its result keeps Ok
    // false and zero times.
    std::vector<pid_t> pids(Commands.size(), -1);
    std::vector<std::thread> feeders;
    const double t0 = Now();
    for (size_t i = 0; i < Commands.size(); ++i) {
        int in[2];
        // Close-on-exec keeps the pipe ends out of children started later. A stray copy of a write
        // end there would hold back the end of input. The dup2 action gives the child a standard
        // input without that flag.
        if (pipe2(in, O_CLOEXEC) != 0)
            continue;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        // lame warns on every raw-input run; success is read from the exit status.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        const bool keepErrors = i < StderrFiles.size() && !StderrFiles[i].empty();
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO,
                                         keepErrors ? StderrFiles[i].c_str() : "/dev/null",
                                         keepErrors ? O_WRONLY | O_CREAT | O_TRUNC : O_WRONLY, 0644);
        std::vector<char*> argv;
        for (const auto& a : Commands[i])
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const int rc = posix_spawnp(&pids[i], argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        if (rc != 0) {
            pids[i] = -1;
            close(in[1]);
            continue;
        }
        // The thread would copy the loop without std::cref; the reference holds because every
        // feeder is joined before the return.
        feeders.emplace_back(Feed, in[1], std::cref(Loop), Frames);
    }
    for (auto& t : feeders)
        t.join();
    for (size_t i = 0; i < Commands.size(); ++i) {
        if (pids[i] < 0)
            continue;
        int wstatus = 0;
        rusage usage{};
        // wait4 gives the usage of this one child, where getrusage would sum up all the children
        // waited for.
        wait4(pids[i], &wstatus, 0, &usage);
        results[i].Wall = Now() - t0;
        results[i].Cpu = CpuSeconds(usage);
        results[i].Ok = WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0;
    }
    Wall = Now() - t0;
    return results;
}

std::vector<std::string> UnderCallgrind(const std::string& OutFile, const std::vector<std::string>& Command)
{
    std::vector<std::string> argv = {"valgrind", "--tool=callgrind", "--callgrind-out-file=" + OutFile};
    argv.insert(argv.end(), Command.begin(), Command.end());
    return argv;
}

uint64_t CallgrindInstructions(const std::string& OutFile)
{
    // "totals:" counts every thread since the last zeroing; older versions write only "summary:".
    std::ifstream in(OutFile);
    std::string line;
    uint64_t totals = 0, summary = 0;
    while (std::getline(in, line)) {
        // strtoull skips the blank after the label and stops at the next one, so "totals: 1200 30"
        // gives 1200.
        if (line.rfind("totals:", 0) == 0)
            totals = std::strtoull(line.c_str() + 7, nullptr, 10);
        else if (line.rfind("summary:", 0) == 0)
            summary = std::strtoull(line.c_str() + 8, nullptr, 10);
    }
    return totals > 0 ? totals : summary;
}
