// Waiting for another process (the main program) to end, by its id.
#pragma once

#include <sys/types.h>

enum class TProcessWait {
    NotWaited, // no such process (it has ended already)
    Ended,
    TimedOut,
};

// Blocks until process Pid ends or TimeoutMs passes. Uses a pidfd where the kernel has
// them, else polls the id.
TProcessWait WaitForProcessEnd(pid_t Pid, int TimeoutMs);
