// Process wait with pidfd_open and poll (Linux 5.3+), falling back to kill(pid, 0).
#include "uProcessWait_linux.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

using TClock = std::chrono::steady_clock;

int RemainingMs(TClock::time_point Deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - TClock::now());
    // Clamped at zero because poll takes a negative timeout as "wait forever".
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// The probe before the loop tells a process that was already gone (NotWaited) from one that ends
// during the wait (Ended).
TProcessWait PollById(pid_t Pid, TClock::time_point Deadline)
{
    // EPERM means the process exists but belongs to someone else: still running.
    if (kill(Pid, 0) != 0 && errno == ESRCH)
        return TProcessWait::NotWaited;
    for (;;) {
        // Checked before the deadline, so a process that ends during the last sleep still counts
        // as Ended.
        if (kill(Pid, 0) != 0 && errno == ESRCH)
            return TProcessWait::Ended;
        const int left = RemainingMs(Deadline);
        if (left == 0)
            return TProcessWait::TimedOut;
        std::this_thread::sleep_for(std::chrono::milliseconds(left < 50 ? left : 50));
    }
}

} // namespace

TProcessWait WaitForProcessEnd(pid_t Pid, int TimeoutMs)
{
    // Zero is what ParseProcessId gives for a missing or malformed id; kill would take it as the
    // caller's whole process group.
    if (Pid <= 0)
        return TProcessWait::NotWaited;
    // One fixed deadline serves every retry and the fallback, so neither an interrupted poll nor a
    // switch to PollById extends the wait.
    const auto deadline = TClock::now() + std::chrono::milliseconds(TimeoutMs);
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, Pid, 0));
    if (fd < 0) {
        if (errno == ESRCH)
            return TProcessWait::NotWaited;
        return PollById(Pid, deadline);
    }
    TProcessWait result = TProcessWait::TimedOut;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // A pidfd becomes readable when its process ends, so n > 0 means Ended and n == 0 leaves
        // the preset TimedOut.
        const int n = poll(&p, 1, RemainingMs(deadline));
        if (n > 0) {
            result = TProcessWait::Ended;
            break;
        }
        if (n == 0)
            break;
        if (errno != EINTR) {
            close(fd);
            return PollById(Pid, deadline);
        }
    }
    close(fd);
    return result;
}
