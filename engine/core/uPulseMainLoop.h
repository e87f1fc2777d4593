// The one owner of the PulseAudio threaded main loop of the layer. Every query follows one
// sequence: lock, start the operation, wait while it runs (bounded), release it, unlock.
// PulseAudio callbacks run on the loop's thread with the loop lock held; they wake waiters
// with Signal().
#pragma once

#include <pulse/pulseaudio.h>

#include <chrono>
#include <functional>

class TPulseMainLoop {
public:
    TPulseMainLoop();   // creates and starts the loop thread; throws std::runtime_error
    ~TPulseMainLoop();  // stops the loop thread (must not be called with the lock held)
    TPulseMainLoop(const TPulseMainLoop&) = delete;
    TPulseMainLoop& operator=(const TPulseMainLoop&) = delete;

    pa_mainloop_api* Api() const;
    // True on the loop's own thread (where PulseAudio callbacks run).
    bool InLoopThread() const;

    // Blocks until the loop lock is held. Not on the loop thread inside a callback.
    void Lock();
    void Unlock();
    // Wakes every thread waiting in WaitUntil. Lock held.
    void Signal();

    // Lock held. Waits until Done() is true or Timeout passes (a timer wakes the wait);
    // returns Done(). The lock is released while waiting.
    bool WaitUntil(const std::function<bool()>& Done, std::chrono::milliseconds Timeout);
    // Lock held. Waits while Operation runs (bounded), then releases it; null counts as failed.
    // True when the operation completed (its callback ran), false on time-out or cancel.
    bool WaitOperation(pa_operation* Operation, std::chrono::milliseconds Timeout);

private:
    pa_threaded_mainloop* FLoop = nullptr;
};

// Scoped loop lock.
class TPulseLock {
public:
    explicit TPulseLock(TPulseMainLoop& Loop) : FLoop(Loop) { FLoop.Lock(); }
    ~TPulseLock() { FLoop.Unlock(); }
    TPulseLock(const TPulseLock&) = delete;
    TPulseLock& operator=(const TPulseLock&) = delete;

private:
    TPulseMainLoop& FLoop;
};
