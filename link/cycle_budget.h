#pragma once

#include <QtGlobal>
#include <chrono>

namespace koltar {

// The one bound of a send cycle, local port or remote: its writes and its close together wait
// at most twice the line time of all its bytes plus an allowance for them to leave. Time the
// caller spends between those calls (a pause between two commands) is its own and not counted.
class CycleBudget
{
public:
    using Clock = std::chrono::steady_clock;

    explicit CycleBudget(std::chrono::milliseconds allowance) : m_allowance(allowance) {}

    void setAllowance(std::chrono::milliseconds allowance) { m_allowance = allowance; }
    // At the open: nothing written, nothing waited.
    void restart();
    void addBytes(qint64 byteCount) { m_bytes += byteCount; }
    void addWaited(Clock::duration waited) { m_waited += waited; }

    std::chrono::milliseconds giveUpAfter(qint64 byteCount) const;
    // The bound, less what the cycle's writes have already waited.
    Clock::time_point deadline(Clock::time_point now) const;

private:
    std::chrono::milliseconds m_allowance;
    qint64 m_bytes = 0;
    Clock::duration m_waited {};
};

} // namespace koltar
