#pragma once

#include "link/cycle_journal.h"
#include "link/send_cycle.h"

#include <QObject>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <memory>

class QThread;

namespace koltar {

// Runs send cycles on a thread of its own, one at a time, in the order they were asked for,
// so that the thread that asks never waits on a port. What each cycle came to arrives as a
// signal on the thread the runner belongs to, and is written to the journal on the runner's own
// thread: whichever program sends, the station keeps one audit trail.
class SendRunner : public QObject
{
    Q_OBJECT
public:
    using CycleId = quint64;

    // `transportFor` makes each cycle's port: the device itself unless a test gives its own;
    // `journal` takes the entries of what the cycles came to: systemd's journal unless set.
    explicit SendRunner(TransportFactory transportFor = portTransportFor, QObject *parent = nullptr,
                        JournalSink journal = systemJournal());
    // Runs every cycle asked for to its end first: nothing asked for is lost.
    ~SendRunner() override;

    CycleId enqueue(SendCycleRequest request);

    // Drops the cycles not started yet and cuts the running one short: its pauses and its
    // waiting for a held port end at once, and its port is still closed as it should be.
    // Cycles asked for afterwards run as usual.
    void stop();

    // Whether every cycle asked for has run and been reported.
    bool isIdle() const { return m_unreported == 0; }

signals:
    void cycleStarted(koltar::SendRunner::CycleId id);
    void cycleFinished(koltar::SendRunner::CycleId id, const koltar::SendCycleResult &result);
    // Cycles that stop() dropped; each is reported here instead of finishing.
    void cycleDropped(koltar::SendRunner::CycleId id);
    void idle();

private:
    struct Queued {
        CycleId id;
        SendCycleRequest request;
    };

    void work();
    bool waitUnlessStopped(std::chrono::milliseconds pause);
    void reportOnOwnThread(std::function<void()> report);
    void reported();

    const TransportFactory m_transportFor;
    CycleJournal m_journal; // the worker's only
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Queued> m_queue;
    bool m_stopRunning = false; // the running cycle is to stop
    bool m_ending = false;
    CycleId m_lastId = 0;
    int m_unreported = 0; // asked for and not reported yet; owner's thread only
    // A QThread, not a bare thread: sockets want an event dispatcher where they run.
    std::unique_ptr<QThread> m_worker;
};

} // namespace koltar
