// Starting a program detached from the caller, as the updater hand-over needs it: an
// argument vector (never a shell string), a new session, no inherited descriptors and the
// standard streams on /dev/null.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// Starts Program with Args as its argv[1..] (argv[0] is Program), in WorkDir, with the
// caller's environment, default signal handling and an empty signal mask. Does not wait.
// Returns 0 (and the child's id in *Pid when Pid is given) or the errno value of the failure.
int ZORSpawnDetached(const std::string& Program, const std::vector<std::string>& Args,
                     const std::string& WorkDir, pid_t* Pid = nullptr);
