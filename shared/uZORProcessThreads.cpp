// The threads of this process; see uZORProcessThreads.h.
#include "uZORProcessThreads.h"

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <thread>

namespace {

// Read at exit, so kept as plain data that no destructor of the program touches first.
std::vector<pid_t>* GFirstThreads = nullptr;
std::chrono::milliseconds GExitBound{0};

void WaitForLaterThreads()
{
    if (GFirstThreads)
        ZORWaitForThreadsOutside(*GFirstThreads, GExitBound);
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
    GExitBound = Bound;
    return std::atexit(WaitForLaterThreads) == 0;
}
