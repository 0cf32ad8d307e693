#include "support/own_time.h"

#include <QDir>
#include <QFile>
#include <csignal>
#include <unistd.h>

OwnTime::OwnTime(qint64 pid) : m_pid(pid != 0 ? pid : ::getpid()), m_start(Clock::now())
{
    m_first = waitsByThread();
    m_last = m_first;
}

// Nanoseconds each thread has waited on a run queue, from /proc/PID/task/TID/schedstat ("time
// on a processor, time waiting for one, time slices").
std::map<qint64, qint64> OwnTime::waitsByThread() const
{
    std::map<qint64, qint64> waits;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(m_pid);
    for (const QString &thread : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile schedstat(tasks + '/' + thread + QStringLiteral("/schedstat"));
        bool read = false;
        const qint64 waited =
            schedstat.open(QIODevice::ReadOnly) ? schedstat.readAll().split(' ').value(1).toLongLong(&read) : 0;
        if (read)
            waits[thread.toLongLong()] = waited;
    }
    return waits;
}

void OwnTime::look()
{
    // A thread that has ended keeps what it was last seen to have waited.
    for (const auto &[thread, waited] : waitsByThread())
        m_last[thread] = waited;
}

std::chrono::milliseconds OwnTime::waitedForProcessor() const
{
    qint64 waited = 0;
    for (const auto &[thread, last] : m_last) {
        const auto first = m_first.find(thread);
        waited += last - (first != m_first.end() ? first->second : 0);
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds(waited));
}

std::chrono::milliseconds OwnTime::ownUntil(Clock::time_point end) const
{
    const auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(end - m_start);
    return std::max(wall - waitedForProcessor(), std::chrono::milliseconds::zero());
}

std::chrono::milliseconds OwnTime::own()
{
    look();
    return ownUntil(Clock::now());
}

std::optional<StopTime> signalAndTimeTheEnd(QProcess &program, int signal, std::chrono::milliseconds timeout)
{
    OwnTime time(program.processId());
    ::kill(static_cast<pid_t>(program.processId()), signal);
    // Looks every few milliseconds until it ends: what it waits after the last look counts as
    // its own.
    while (!program.waitForFinished(5) && program.state() != QProcess::NotRunning) {
        if (OwnTime::Clock::now() - time.start() > timeout)
            return std::nullopt;
        time.look();
    }
    const auto end = OwnTime::Clock::now();
    return StopTime {std::chrono::duration_cast<std::chrono::milliseconds>(end - time.start()), time.ownUntil(end)};
}
