// The program's monotonic clock in milliseconds (CLOCK_MONOTONIC, never set back), and the
// seam through which tests drive the times the window shows (peak hold, clip mark, how long
// an alert has lasted) without waiting for them.
#pragma once

#include <cstdint>
#include <functional>

using TZORClock = std::function<int64_t()>;

int64_t ZORMonotonicMs();
