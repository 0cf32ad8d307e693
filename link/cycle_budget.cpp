#include "link/cycle_budget.h"

#include "link/line_time.h"

namespace koltar {

void CycleBudget::restart()
{
    m_bytes = 0;
    m_waited = {};
}

std::chrono::milliseconds CycleBudget::giveUpAfter(qint64 byteCount) const
{
    return 2 * lineTime(byteCount) + m_allowance;
}

CycleBudget::Clock::time_point CycleBudget::deadline(Clock::time_point now) const
{
    return now + giveUpAfter(m_bytes) - m_waited;
}

} // namespace koltar
