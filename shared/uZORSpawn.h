// Starting a program detached from the caller, as the updater hand-over needs it: an
// argument vector (never a shell string), a new session, no inherited descriptors and the
// standard streams on /dev/null. Also running a helper program to its end with its output
// collected, cancellable, for work that must not run inside the program itself.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// Descriptors a started program gets as its standard output and error; -1: /dev/null.
struct TZORSpawnStreams {
    int Out = -1;
    int Err = -1;
};

// Starts Program with Args as its argv[1..] (argv[0] is Program), in WorkDir, with the
// caller's environment, default signal handling and an empty signal mask. Does not wait.
// Returns 0 (and the child's id in *Pid when Pid is given) or the errno value of the failure.
// The child leads a new session, so its id also names its process group.
int ZORSpawnDetached(const std::string& Program, const std::vector<std::string>& Args,
                     const std::string& WorkDir, pid_t* Pid = nullptr, const TZORSpawnStreams& Streams = {});

// The full path of the executable file Name on the PATH (/usr/local/bin:/usr/bin:/bin when
// PATH is not set); empty when there is none. A Name with a "/" is returned when executable.
std::string ZORFindProgram(const std::string& Name);

// How a program run to its end ended.
struct TZORRunResult {
    int StartError = 0;  // errno when it could not be started (nothing else is set then)
    bool Cancelled = false;
    bool TimedOut = false;
    int ExitCode = -1;   // when it exited
    int Signal = 0;      // when a signal ended it
    std::string Out;     // its standard output, the first OutputLimit bytes
    std::string Err;     // its standard error, the first OutputLimit bytes
    bool Succeeded() const { return StartError == 0 && !Cancelled && !TimedOut && ExitCode == 0; }
};

inline constexpr size_t kRunOutputLimit = 256 * 1024;

// Runs Program as ZORSpawnDetached does, with its standard output and error collected, and
// waits for its end. When CancelFd (-1: none) becomes readable, or TimeoutMs (0: none) has
// passed, its process group gets SIGTERM and, 2 s later, SIGKILL; the result says which.
// The child is always reaped before the call returns.
TZORRunResult ZORRunAndWait(const std::string& Program, const std::vector<std::string>& Args,
                            const std::string& WorkDir, int CancelFd, int TimeoutMs);
