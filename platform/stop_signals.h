#pragma once

#include "platform/file_descriptor.h"

#include <QObject>
#include <QSocketNotifier>
#include <memory>

namespace koltar {

// SIGINT, SIGTERM and SIGHUP as an event of the event loop, so that a program ends between
// two steps of its work and leaves what it holds as it found it, never in the middle of a
// write. Construct it before any thread starts: it blocks the three signals for the whole
// process (threads inherit the mask) and unblocks them again when it goes.
class StopSignals : public QObject
{
    Q_OBJECT
public:
    explicit StopSignals(QObject *parent = nullptr);
    ~StopSignals() override;

    // What the constructor does first, for a program that must block the signals before
    // something starts threads and before it can build the notifier.
    static void blockInThisThread();

    // For a program that takes its time to end on the first request: the next stop signal to
    // this thread (where no other thread takes it, to the process) ends the program at once.
    static void endAtOnceOnTheNext();

    // Whether a stop signal waits to be handled; for loops that should not outlast a stop request.
    static bool pending();

    // The signal that asked to stop, 0 before any did; a program ending for it exits with
    // 128 + this number, as a shell reports a program ended by a signal.
    int received() const { return m_received; }

signals:
    void stopRequested(int signal);

private:
    FileDescriptor m_descriptor;
    std::unique_ptr<QSocketNotifier> m_notifier;
    int m_received = 0;
};

} // namespace koltar
