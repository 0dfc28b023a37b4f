#pragma once
// Waiting for work finished on other threads: runs the event loop until `done` holds.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

namespace kv::test {

template <class Pred> bool waitUntil(Pred done, int timeoutMs = 20000) {
    QDeadlineTimer deadline(timeoutMs);
    QTimer tick; // wakes the loop now and then, so the deadline is seen
    tick.start(50);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

} // namespace kv::test
