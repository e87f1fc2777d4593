// Bounded wait for the Qt tests: runs the event loop until Done() or the time-out, so a test
// waits for an asynchronous effect (a posted event, a window manager's answer) without a
// fixed sleep.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <functional>

// True when Done() became true before TimeoutMs ran out.
inline bool WaitFor(const std::function<bool()>& Done, int TimeoutMs = 10000)
{
    QDeadlineTimer deadline(TimeoutMs);
    while (!Done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}
