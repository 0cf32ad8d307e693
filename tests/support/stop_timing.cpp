#include "support/stop_timing.h"

#include <QFile>
#include <csignal>

namespace {

using Clock = std::chrono::steady_clock;

// Nanoseconds the process's main thread has waited on a run queue, from /proc/PID/schedstat
// ("time on a processor, time waiting for one, time slices").
std::optional<qint64> waitedForProcessor(qint64 pid)
{
    QFile schedstat(QStringLiteral("/proc/%1/schedstat").arg(pid));
    if (!schedstat.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool read = false;
    const qint64 waited = schedstat.readAll().split(' ').value(1).toLongLong(&read);
    return read ? std::optional(waited) : std::nullopt;
}

} // namespace

std::optional<StopTime> signalAndTimeTheEnd(QProcess &program, int signal, std::chrono::milliseconds timeout)
{
    const qint64 pid = program.processId();
    const std::optional<qint64> before = waitedForProcessor(pid);
    std::optional<qint64> last = before;
    const auto start = Clock::now();
    ::kill(static_cast<pid_t>(pid), signal);
    // Read again every few milliseconds until it ends: what it waits after the last reading
    // counts as its own.
    while (!program.waitForFinished(5)) {
        if (program.state() == QProcess::NotRunning)
            break;
        if (Clock::now() - start > timeout)
            return std::nullopt;
        if (const std::optional<qint64> now = waitedForProcessor(pid))
            last = now;
    }
    StopTime time;
    time.wall = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    if (before && last)
        time.waitingForProcessor = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::nanoseconds(*last - *before));
    return time;
}
