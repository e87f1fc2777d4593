// The threads of this process; see uZORProcessThreads.h.
#include "uZORProcessThreads.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <thread>

namespace {

// Read at exit, so kept as plain data that no destructor of the program touches first.
std::vector<pid_t>* GFirstThreads = nullptr;
pid_t GNotedProcess = 0;
std::chrono::milliseconds GExitBound{0};

void WaitForLaterThreads()
{
    // A forked child inherits the step but none of the noted threads: nothing to wait for.
    if (!GFirstThreads || getpid() != GNotedProcess)
        return;
    // The thread that ends the process (not always main's) cannot end before it.
    std::vector<pid_t> before = *GFirstThreads;
    const pid_t self = static_cast<pid_t>(gettid());
    before.insert(std::upper_bound(before.begin(), before.end(), self), self);
    ZORWaitForThreadsOutside(before, GExitBound);
}

} // namespace

std::vector<pid_t> ZORProcessThreadIds()
{
    std::vector<pid_t> ids;
    DIR* dir = opendir("/proc/self/task");
    if (!dir)
        return ids;
    while (const dirent* entry = readdir(dir)) {
        char* end = nullptr;
        const long id = std::strtol(entry->d_name, &end, 10);
        if (end != entry->d_name && *end == '\0' && id > 0)
            ids.push_back(static_cast<pid_t>(id));
    }
    closedir(dir);
    std::sort(ids.begin(), ids.end());
    return ids;
}

bool ZORWaitForThreadsOutside(const std::vector<pid_t>& Before, std::chrono::milliseconds Bound)
{
    const auto deadline = std::chrono::steady_clock::now() + Bound;
    for (;;) {
        const std::vector<pid_t> now = ZORProcessThreadIds();
        if (now.empty())
            return false; // no /proc: nothing to wait for that could be seen
        if (std::includes(Before.begin(), Before.end(), now.begin(), now.end()))
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // An ending thread is gone within microseconds; a millisecond keeps the wait cheap.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool ZORWaitAtExitForLaterThreads(std::chrono::milliseconds Bound)
{
    if (GFirstThreads)
        return true;
    // ThreadSanitizer starts a thread of its own, for good, with the first thread of the
    // program: one made and joined here puts it among the first threads.
    try {
        std::thread([] {}).join();
    } catch (const std::system_error&) {
    }
    GFirstThreads = new std::vector<pid_t>(ZORProcessThreadIds()); // never freed: read at exit
    GNotedProcess = getpid();
    GExitBound = Bound;
    return std::atexit(WaitForLaterThreads) == 0;
}
