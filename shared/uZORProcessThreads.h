// The threads of this process as the kernel lists them, and the wait at exit for those started
// after the program began.
//
// Qt's threads (the D-Bus connection, the global pool, the X event reader) are detached: the
// wait Qt does when it stops them returns once the thread has finished its work, not once it
// is gone, so a thread can still be ending (its thread-local destructors, its stack) while the
// process runs its exit steps. The program registers ZORWaitAtExitForLaterThreads on its first
// line: exit steps run in the reverse order of their registration, so this one runs after Qt's
// own clean-up and after every other step registered later, and the process ends with only
// the threads it began with.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <vector>

// The ids of the threads of this process now (/proc/self/task), ascending; empty when the
// list cannot be read.
std::vector<pid_t> ZORProcessThreadIds();

// Waits until every thread not in Before has ended, at most Bound; true when none is left.
bool ZORWaitForThreadsOutside(const std::vector<pid_t>& Before, std::chrono::milliseconds Bound);

// Notes the threads running now and registers an exit step that waits, at most Bound, for
// every later thread to end but the one that ends the process; in a forked child the step
// does nothing. Call once, on main's first line. False when the step could not be registered.
bool ZORWaitAtExitForLaterThreads(std::chrono::milliseconds Bound);
