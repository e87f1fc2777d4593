// Detached process start with posix_spawn (glibc: new session, close-from, chdir), and the
// run of a helper program to its end.
#include "uZORSpawn.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "uZORUniqueFd.h"

// Starts programs in a session of their own, looks them up on PATH, and runs a helper to its end
// while collecting its output. The waiting run is built on the detached start: it hands over the
// write ends of two pipes, then loops over waitpid, the time and cancel checks, poll and draining
// until the child is reaped. As the child leads its own process group, its pid also serves to
// signal the processes it started that stayed in that group.
extern char** environ;

namespace {

// posix_spawn's attribute and action objects, freed on every path.
struct TSpawnSetup {
    posix_spawnattr_t Attr;
    posix_spawn_file_actions_t Actions;
    // Each flag records its own init, so the destructor destroys only what was really set up.
    bool AttrOk = false;
    bool ActionsOk = false;
    TSpawnSetup()
    {
        AttrOk = posix_spawnattr_init(&Attr) == 0;
        ActionsOk = posix_spawn_file_actions_init(&Actions) == 0;
    }
    ~TSpawnSetup()
    {
        if (AttrOk)
            posix_spawnattr_destroy(&Attr);
        if (ActionsOk)
            posix_spawn_file_actions_destroy(&Actions);
    }
    TSpawnSetup(const TSpawnSetup&) = delete;
    TSpawnSetup& operator=(const TSpawnSetup&) = delete;
};

} // namespace

// Errors come back as the return value, not through errno. Each setup step runs only while rc is
// 0, so the first failure is the one reported, and Pid is written only on success. Nothing here
// waits for the child; reaping it is left to the caller.
int ZORSpawnDetached(const std::string& Program, const std::vector<std::string>& Args,
                     const std::string& WorkDir, pid_t* Pid, const TZORSpawnStreams& Streams)
{
    TSpawnSetup s;
    if (!s.AttrOk || !s.ActionsOk)
        return ENOMEM;

    // The caller may block signals for its own threads; the child starts clean.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    int rc = posix_spawnattr_setsigmask(&s.Attr, &none);
    if (rc == 0)
        rc = posix_spawnattr_setsigdefault(&s.Attr, &all);
    // The mask and default set above take effect only with their flags. SETSID makes the child's
    // pid its group id too, which ZORRunAndWait relies on when it signals -pid.
    if (rc == 0)
        rc = posix_spawnattr_setflags(&s.Attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK |
                                                   POSIX_SPAWN_SETSIGDEF);
    // File actions run in the order they are added, before the program is executed, so a relative
    // Program is resolved from WorkDir.
    if (rc == 0 && !WorkDir.empty())
        rc = posix_spawn_file_actions_addchdir_np(&s.Actions, WorkDir.c_str());
    if (rc == 0)
        rc = posix_spawn_file_actions_addopen(&s.Actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    const auto output = [&s](int Fd, int Target) {
        return Fd >= 0 ? posix_spawn_file_actions_adddup2(&s.Actions, Fd, Target)
                       : posix_spawn_file_actions_addopen(&s.Actions, Target, "/dev/null", O_WRONLY, 0);
    };
    if (rc == 0)
        rc = output(Streams.Out, STDOUT_FILENO);
    if (rc == 0)
        rc = output(Streams.Err, STDERR_FILENO);
    // This has to be the last action: it closes everything from 3 up, including the descriptors
    // the dup2 actions copy from.
    if (rc == 0)
        rc = posix_spawn_file_actions_addclosefrom_np(&s.Actions, STDERR_FILENO + 1);
    if (rc != 0)
        return rc;

    // The pointers borrow from Program and Args, which outlive the call; the two extra places are
    // for the program name and the closing null.
    std::vector<char*> argv;
    argv.reserve(Args.size() + 2);
    argv.push_back(const_cast<char*>(Program.c_str()));
    for (const std::string& a : Args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t child = 0;
    rc = posix_spawn(&child, Program.c_str(), &s.Actions, &s.Attr, argv.data(), environ);
    if (rc == 0 && Pid)
        *Pid = child;
    return rc;
}

std::string ZORFindProgram(const std::string& Name)
{
    const auto executable = [](const std::string& Path) {
        struct stat st {};
        return ::stat(Path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(Path.c_str(), X_OK) == 0;
    };
    if (Name.empty())
        return {};
    // A name with a slash is taken as a path and never searched for on PATH.
    if (Name.find('/') != std::string::npos)
        return executable(Name) ? Name : std::string();
    const char* path = std::getenv("PATH");
    const std::string folders = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    // For "/usr/bin:/bin" (13 characters) the first colon is at 8, so pos becomes 9; the second
    // search finds none and is capped at 13, so pos becomes 14 and the loop ends.
    for (size_t pos = 0; pos <= folders.size();) {
        const size_t colon = std::min(folders.find(':', pos), folders.size());
        const std::string folder = folders.substr(pos, colon - pos);
        pos = colon + 1;
        // An empty entry would mean the current folder, which is no place to look for programs.
        if (folder.empty() || folder[0] != '/')
            continue;
        const std::string candidate = folder + "/" + Name;
        if (executable(candidate))
            return candidate;
    }
    return {};
}

namespace {

using TClock = std::chrono::steady_clock;

constexpr int kKillGraceMs = 2000;

// Appends what a pipe holds now; false at its end (or an error other than "nothing yet").
bool Drain(int Fd, std::string& Into)
{
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(Fd, buffer, sizeof buffer);
        if (n > 0) {
            // Past the limit the bytes are still read but dropped, so a talkative child does not
            // block on a full pipe.
            const size_t room = Into.size() < kRunOutputLimit ? kRunOutputLimit - Into.size() : 0;
            Into.append(buffer, std::min(room, static_cast<size_t>(n)));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

// The child's end as a pollable descriptor; invalid on kernels without pidfd_open, where the
// wait falls back to polling waitpid.
TZORUniqueFd PidFdOf(pid_t Pid)
{
#ifdef SYS_pidfd_open
    return TZORUniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, Pid, 0)));
#else
    (void)Pid;
    return TZORUniqueFd();
#endif
}

bool OpenPipe(TZORUniqueFd& Read, TZORUniqueFd& Write)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    Read = TZORUniqueFd(fds[0]);
    Write = TZORUniqueFd(fds[1]);
    // Only the read end is non-blocking, so Drain can stop when the pipe is empty while the child
    // keeps ordinary blocking writes.
    return ::fcntl(Read.Get(), F_SETFL, O_NONBLOCK) == 0;
}

void NoteStatus(int Status, TZORRunResult& Result)
{
    if (WIFEXITED(Status))
        Result.ExitCode = WEXITSTATUS(Status);
    else if (WIFSIGNALED(Status))
        Result.Signal = WTERMSIG(Status);
}

} // namespace

TZORRunResult ZORRunAndWait(const std::string& Program, const std::vector<std::string>& Args,
                            const std::string& WorkDir, int CancelFd, int TimeoutMs)
{
    TZORRunResult result;
    TZORUniqueFd outRead, outWrite, errRead, errWrite;
    if (!OpenPipe(outRead, outWrite) || !OpenPipe(errRead, errWrite)) {
        result.StartError = errno;
        return result;
    }
    pid_t pid = -1;
    if (const int rc = ZORSpawnDetached(Program, Args, WorkDir, &pid, {outWrite.Get(), errWrite.Get()}); rc != 0) {
        result.StartError = rc;
        return result;
    }
    // The parent's copies of the write ends must go, or the pipes would never report their end.
    outWrite = TZORUniqueFd();
    errWrite = TZORUniqueFd();
    const TZORUniqueFd pidFd = PidFdOf(pid);

    const TClock::time_point start = TClock::now();
    TClock::time_point killAt{};
    bool termSent = false, killSent = false, outOpen = true, errOpen = true;
    int status = 0;
    bool reapedOk = false;
    for (;;) {
        const pid_t reaped = ::waitpid(pid, &status, WNOHANG);
        if (reaped == pid) {
            reapedOk = true;
            break;
        }
        // Reaped by someone else (SIGCHLD ignored): how it ended is unknown, never a success.
        if (reaped < 0 && errno == ECHILD)
            break;
        const TClock::time_point now = TClock::now();
        // Zero or a negative TimeoutMs means no limit. Once cancelled, a run is no longer marked
        // as timed out.
        const bool timeUp =
            TimeoutMs > 0 && now - start >= std::chrono::milliseconds(TimeoutMs) && !result.Cancelled;
        if (timeUp && !termSent)
            result.TimedOut = true;
        // SIGTERM goes to the whole group once, and SIGKILL follows if the child is still not
        // reaped 2000 ms later: with a TimeoutMs of 5000, at about 5 s and 7 s.
        if ((result.Cancelled || result.TimedOut) && !termSent) {
            ::kill(-pid, SIGTERM);
            termSent = true;
            killAt = now + std::chrono::milliseconds(kKillGraceMs);
        } else if (termSent && !killSent && now >= killAt) {
            ::kill(-pid, SIGKILL);
            killSent = true;
        }

        // Four places cover the pidfd, both pipes and CancelFd. A pipe at its end and a CancelFd
        // already seen are left out, as they would stay ready and make poll return at once every
        // round.
        pollfd fds[4];
        nfds_t count = 0;
        const auto add = [&](int Fd) {
            if (Fd >= 0)
                fds[count++] = {Fd, POLLIN, 0};
        };
        add(pidFd.Get());
        add(outOpen ? outRead.Get() : -1);
        add(errOpen ? errRead.Get() : -1);
        add(result.Cancelled ? -1 : CancelFd);
        // Without a pidfd nothing wakes the poll at the child's end: look again soon.
        const int waitMs = pidFd.Valid() ? 200 : 50;
        if (::poll(fds, count, waitMs) < 0 && errno != EINTR)
            break;
        if (outOpen)
            outOpen = Drain(outRead.Get(), result.Out);
        if (errOpen)
            errOpen = Drain(errRead.Get(), result.Err);
        if (CancelFd >= 0 && !result.Cancelled) {
            // CancelFd is only polled, not read, so it stays readable for its owner. A timeout
            // noted first keeps the run from also counting as cancelled.
            pollfd cancel = {CancelFd, POLLIN, 0};
            if (::poll(&cancel, 1, 0) > 0 && !result.TimedOut)
                result.Cancelled = true;
        }
    }
    if (reapedOk)
        NoteStatus(status, result);
    // What the program wrote just before its end.
    if (outOpen)
        Drain(outRead.Get(), result.Out);
    // The read does not block, so a descendant still holding the pipe open cannot delay the
    // return.
    if (errOpen)
        Drain(errRead.Get(), result.Err);
    return result;
}
