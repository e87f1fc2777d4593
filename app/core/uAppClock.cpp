// The monotonic clock; see uAppClock.h.
#include "uAppClock.h"

#include <ctime>

int64_t ZORMonotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}
