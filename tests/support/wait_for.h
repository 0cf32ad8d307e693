#pragma once

// Runs the event loop until `done` holds or the deadline passes, so that the test's own
// servers and sockets keep answering meanwhile; returns whether it held.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <chrono>
#include <functional>

inline bool waitFor(const std::function<bool()> &done, std::chrono::milliseconds deadline = std::chrono::seconds(30))
{
    const QDeadlineTimer timer(deadline);
    while (!done() && !timer.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return done();
}
