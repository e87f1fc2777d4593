// Bounded wait for the Qt system tests: runs the event loop until Done() or the time-out.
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
