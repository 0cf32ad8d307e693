#include "platform/kind_throttle.h"

#include <algorithm>

namespace koltar {

KindThrottle::Verdict KindThrottle::pass(const QString &kind, SteadyClock::Time now, const QString &line)
{
    const auto [period, opened] = m_periods.try_emplace(kind, Period {now, 0, {}});
    if (opened)
        return {true, std::nullopt};
    Period &held = period->second;
    if (isOver(held, now)) {
        Verdict said {true, std::nullopt};
        if (held.heldBack > 0)
            said.before = HeldBack {kind, held.heldBack, held.firstHeldBack};
        held = Period {now, 0, {}};
        return said;
    }
    if (held.heldBack++ == 0)
        held.firstHeldBack = line;
    return {false, std::nullopt};
}

std::vector<KindThrottle::HeldBack> KindThrottle::takeOver(SteadyClock::Time now)
{
    std::vector<HeldBack> over;
    for (auto period = m_periods.begin(); period != m_periods.end();) {
        if (!isOver(period->second, now)) {
            ++period;
            continue;
        }
        if (period->second.heldBack > 0)
            over.push_back({period->first, period->second.heldBack, period->second.firstHeldBack});
        period = m_periods.erase(period);
    }
    return over;
}

std::optional<SteadyClock::Time> KindThrottle::nextDue() const
{
    std::optional<SteadyClock::Time> due;
    for (const auto &[kind, period] : m_periods) {
        if (period.heldBack > 0)
            due = std::min(due.value_or(period.opened + m_period), period.opened + m_period);
    }
    return due;
}

} // namespace koltar
