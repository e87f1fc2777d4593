// The single-instance lock: an exclusive flock on a lock file named after the lock name in
// the per-user runtime folder. The kernel drops the lock when the descriptor is closed or
// the process dies, so a crashed instance never leaves it behind; the descriptor is
// close-on-exec, so programs started by the holder (the updater) never inherit it.
#pragma once

#include <string_view>

class TSingleInstanceLock {
public:
    enum class TResult { Acquired, HeldElsewhere, Failed };

    TSingleInstanceLock() = default;
    ~TSingleInstanceLock() { Release(); }
    TSingleInstanceLock(const TSingleInstanceLock&) = delete;
    TSingleInstanceLock& operator=(const TSingleInstanceLock&) = delete;

    // Failed leaves the errno value in Error.
    TResult Acquire(std::u16string_view Name, int& Error);
    void Release();
    bool IsHeld() const { return FFd >= 0; }

private:
    int FFd = -1;
};
