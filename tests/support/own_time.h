#pragma once

// How long a program took for something, on its own account. A busy machine makes every
// program slower, and a test must not fail for that: the time the program's threads spent
// ready to run but waiting for a processor (the kernel counts it for each thread) is taken off
// the wall time. A program that sleeps, waits on a line, or ignores what it was asked still
// shows its whole time.

#include <QProcess>
#include <chrono>
#include <map>
#include <optional>

class OwnTime
{
public:
    using Clock = std::chrono::steady_clock;

    // Starts now, for the process `pid` (this one unless given).
    explicit OwnTime(qint64 pid = 0);

    // Reads the kernel's counts again; only while the process runs.
    void look();
    // What the threads waited for a processor between the start and the last look.
    std::chrono::milliseconds waitedForProcessor() const;
    // From the start to `end`, less what the threads waited for a processor until the last look.
    std::chrono::milliseconds ownUntil(Clock::time_point end) const;
    // Looks, and the time from the start to now on the program's own account.
    std::chrono::milliseconds own();

    Clock::time_point start() const { return m_start; }

private:
    std::map<qint64, qint64> waitsByThread() const;

    qint64 m_pid;
    Clock::time_point m_start;
    std::map<qint64, qint64> m_first; // nanoseconds waited, a thread
    std::map<qint64, qint64> m_last;
};

struct StopTime {
    std::chrono::milliseconds wall {};
    std::chrono::milliseconds own {};
};

// Sends `signal` to the running `program` and waits up to `timeout` for its end; nothing when
// it has not ended by then.
std::optional<StopTime> signalAndTimeTheEnd(QProcess &program, int signal,
                                            std::chrono::milliseconds timeout = std::chrono::seconds(10));
