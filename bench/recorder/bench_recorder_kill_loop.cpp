// Kill loop: a recording process (the recorder tests' kill child, recording without end into
// one-minute segments as fast as the writer takes it) is killed with SIGKILL N times in one
// folder: every other time at a random moment of its run, otherwise within 20 ms after a
// segment boundary. Each new child first finishes what the previous kill left; a last child
// records 1 s and stops cleanly. Then every entry of the folder is checked: a recording name,
// and a file that decodes with libmpg123 (gapless) to exactly the samples its Info frame
// gives, at least one; when ffmpeg is installed, ffmpeg must decode it without an error to
// the same count. Prints the kills, the files and every failure; exits 1 on a failure.
//
// Usage: bench_recorder_kill_loop [N] [folder] [seed]   (30 kills, a fresh temp folder)
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "RecorderHarness.h"

extern char** environ;
namespace fs = std::filesystem;

namespace {

struct TChild {
    pid_t Pid = -1;
    int Out = -1;  // its standard output
};

bool Spawn(const std::string& Folder, const char* Mode, TChild& Child)
{
    int out[2];
    if (pipe(out) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string child = ZOR_KILL_CHILD;
    char* argv[] = {const_cast<char*>(child.c_str()), const_cast<char*>(Folder.c_str()), const_cast<char*>(Mode),
                    nullptr};
    const int rc = posix_spawn(&Child.Pid, child.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        return false;
    }
    Child.Out = out[0];
    return true;
}

// Reads the child's output until a "boundary" line; false after TimeoutMs or at its end.
bool WaitForBoundary(int Fd, int TimeoutMs)
{
    std::string said;
    pollfd pfd{Fd, POLLIN, 0};
    while (said.find("boundary\n") == std::string::npos && poll(&pfd, 1, TimeoutMs) > 0) {
        char buf[64];
        const ssize_t n = read(Fd, buf, sizeof buf);
        if (n <= 0)
            return false;
        said.append(buf, size_t(n));
    }
    return said.find("boundary\n") != std::string::npos;
}

int Reap(TChild& Child)
{
    int status = 0;
    waitpid(Child.Pid, &status, 0);
    close(Child.Out);
    return status;
}

std::string Quoted(const std::string& Path)
{
    std::string q = "'";
    for (const char c : Path)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// ffmpeg's decoded sample count (frames of two channels), -1 when it reported an error.
int64_t FfmpegFrames(const std::string& Path, std::string& Error)
{
    const std::string cmd = "ffmpeg -nostdin -v error -i " + Quoted(Path) + " -f s16le - 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr)
        return -1;
    int64_t bytes = 0;
    char buf[65536];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
        bytes += int64_t(n);
    const int rc = pclose(p);
    const std::string errCmd = "ffmpeg -nostdin -v error -i " + Quoted(Path) + " -f null - 2>&1";
    FILE* e = popen(errCmd.c_str(), "r");
    if (e != nullptr) {
        for (size_t n; (n = fread(buf, 1, sizeof buf, e)) > 0;)
            Error.append(buf, n);
        pclose(e);
    }
    return rc == 0 && Error.empty() ? bytes / 4 : -1;
}

bool HaveFfmpeg()
{
    return std::system("ffmpeg -version >/dev/null 2>&1") == 0;
}

} // namespace

int main(int argc, char** argv)
{
    const int kills = argc > 1 ? std::atoi(argv[1]) : 30;
    std::unique_ptr<TZORScratchFolder> tmp;
    std::string folder;
    if (argc > 2) {
        folder = argv[2];
    } else {
        tmp = std::make_unique<TZORScratchFolder>();
        folder = tmp->Sub("rec");
    }
    const unsigned seed = argc > 3 ? unsigned(std::strtoul(argv[3], nullptr, 10)) : std::random_device{}();
    std::mt19937 random(seed);
    std::printf("kill loop: %d kills in %s, seed %u\n", kills, folder.c_str(), seed);

    int afterBoundary = 0;
    for (int i = 0; i < kills; ++i) {
        TChild child;
        if (!Spawn(folder, "loop", child)) {
            std::printf("cannot start the kill child\n");
            return 1;
        }
        int delayMs;
        const bool boundary = i % 2 == 1;
        if (boundary) {
            if (!WaitForBoundary(child.Out, 60000)) {
                std::printf("kill %d: no segment boundary came\n", i + 1);
                kill(child.Pid, SIGKILL);
                Reap(child);
                return 1;
            }
            delayMs = std::uniform_int_distribution<int>(0, 20)(random);
            ++afterBoundary;
        } else {
            delayMs = std::uniform_int_distribution<int>(0, 6000)(random);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        kill(child.Pid, SIGKILL);
        const int status = Reap(child);
        std::printf("kill %2d: %s + %d ms%s\n", i + 1, boundary ? "boundary" : "start", delayMs,
                    WIFSIGNALED(status) ? "" : " (the child had ended by itself)");
    }
    TChild last;
    if (!Spawn(folder, "stop", last) || Reap(last) != 0) {
        std::printf("the last, clean recording failed\n");
        return 1;
    }

    const bool ffmpeg = HaveFfmpeg();
    int files = 0;
    std::vector<std::string> failures;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        ++files;
        const std::string path = entry.path().string();
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || entry.path().extension() != ".mp3" || name.size() < 23) {
            failures.push_back(name + ": not a recording");
            continue;
        }
        std::string error;
        const int64_t decoded = DecodedFrames(path, error);
        const int64_t promised = InfoFrameSamples(path);
        if (decoded <= 0 || decoded != promised) {
            failures.push_back(name + ": " + std::to_string(fs::file_size(path, ec)) + " bytes, libmpg123 " +
                               std::to_string(decoded) + " samples, Info frame " + std::to_string(promised) + " " +
                               error);
            continue;
        }
        if (ffmpeg) {
            std::string text;
            const int64_t got = FfmpegFrames(path, text);
            if (got != promised)
                failures.push_back(name + ": ffmpeg " + std::to_string(got) + " samples, Info frame " +
                                   std::to_string(promised) + " " + text);
        }
    }
    std::printf("kills: %d (%d within 20 ms after a boundary), files: %d, failures: %zu%s\n", kills,
                afterBoundary, files, failures.size(), ffmpeg ? "" : " (ffmpeg not installed: libmpg123 only)");
    for (const auto& f : failures)
        std::printf("  FAIL %s\n", f.c_str());
    return failures.empty() ? 0 : 1;
}
