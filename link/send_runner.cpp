#include "link/send_runner.h"

#include <QMetaObject>
#include <QThread>

namespace koltar {

SendRunner::SendRunner(TransportFactory transportFor, QObject *parent, JournalSink journal)
    : QObject(parent), m_transportFor(std::move(transportFor)), m_journal(std::move(journal))
{
    qRegisterMetaType<SendCycleResult>();
    m_worker.reset(QThread::create([this] { work(); }));
    m_worker->start();
}

SendRunner::~SendRunner()
{
    {
        const std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    m_changed.notify_all();
    m_worker->wait();
}

SendRunner::CycleId SendRunner::enqueue(SendCycleRequest request)
{
    ++m_unreported;
    CycleId id;
    {
        const std::lock_guard lock(m_mutex);
        id = ++m_lastId;
        m_queue.push_back({id, std::move(request)});
    }
    m_changed.notify_all();
    return id;
}

void SendRunner::stop()
{
    std::deque<Queued> dropped;
    {
        const std::lock_guard lock(m_mutex);
        // Swapped out so that the signals below go out without the lock: a slot that calls
        // enqueue() would otherwise deadlock.
        dropped.swap(m_queue);
        m_stopRunning = true;
    }
    m_changed.notify_all();
    for (const Queued &cycle : dropped) {
        emit cycleDropped(cycle.id);
        reported();
    }
}

void SendRunner::work()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_ending || !m_queue.empty(); });
        if (m_queue.empty())
            return; // ending, and everything asked for has run
        Queued cycle = std::move(m_queue.front());
        m_queue.pop_front();
        m_stopRunning = false;
        lock.unlock();
        reportOnOwnThread([this, id = cycle.id] { emit cycleStarted(id); });
        const SendCycleResult result = runSendCycle(
            cycle.request, [this](std::chrono::milliseconds pause) { return waitUnlessStopped(pause); },
            m_transportFor);
        // Here rather than where the owner hears of it: a slow journal holds back this
        // thread's next cycle at worst, never a window or a follower's timers.
        m_journal.record(cycle.request, result);
        reportOnOwnThread([this, id = cycle.id, result] {
            emit cycleFinished(id, result);
            reported();
        });
        lock.lock();
    }
}

bool SendRunner::waitUnlessStopped(std::chrono::milliseconds pause)
{
    std::unique_lock lock(m_mutex);
    // wait_for gives the predicate's value, so true here means the pause ran in full; a wake-up
    // from enqueue() just goes on waiting.
    return !m_changed.wait_for(lock, pause, [this] { return m_stopRunning; });
}

void SendRunner::reportOnOwnThread(std::function<void()> report)
{
    // Queued to this object: a report still on its way when the runner goes is dropped with it.
    QMetaObject::invokeMethod(this, std::move(report), Qt::QueuedConnection);
}

void SendRunner::reported()
{
    if (--m_unreported == 0)
        emit idle();
}

} // namespace koltar
#include "moc_send_runner.cpp"
