#include "link/cycle_stop.h"

#include "link/line_time.h"

#include <algorithm>
#include <thread>

namespace koltar {

namespace {

// Beyond their line time, what bytes on a moving line are given once a stop is asked for: the
// driver's and a device server's own delay, well short of a program's half second to end.
constexpr std::chrono::milliseconds StoppingAllowance {100};

} // namespace

void CycleStop::start(CycleWait wait)
{
    m_wait = std::move(wait);
    m_stoppedBy.reset();
}

bool CycleStop::asked() const
{
    return m_stoppedBy || (m_wait && !m_wait(std::chrono::milliseconds(0)));
}

CycleStop::Clock::time_point CycleStop::deadline(Clock::time_point deadline, qint64 bytesLeft)
{
    if (!m_stoppedBy && asked())
        m_stoppedBy = Clock::now() + lineTime(bytesLeft) + StoppingAllowance;
    return m_stoppedBy ? std::min(deadline, *m_stoppedBy) : deadline;
}

void CycleStop::sleep(Clock::duration length) const
{
    // The cycle's wait returns at once once a stop is asked for: from then on, the clock's.
    if (!m_stoppedBy && m_wait) {
        m_wait(std::chrono::ceil<std::chrono::milliseconds>(length));
        return;
    }
    std::this_thread::sleep_for(length);
}

} // namespace koltar
