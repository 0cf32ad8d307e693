#include "encoder/core/log_throttle.h"

namespace koltar::encoder {

LogThrottle::LogThrottle(std::unique_ptr<SteadyClock> clock, QObject *parent)
    : QObject(parent), m_clock(std::move(clock))
{
}

bool LogThrottle::pass(const QString &kind)
{
    const SteadyClock::Time now = m_clock->now();
    sayOver(now);
    const bool said = m_kinds.pass(kind, now).say;
    wakeWhenDue();
    return said;
}

void LogThrottle::sayDue()
{
    sayOver(m_clock->now());
    wakeWhenDue();
}

void LogThrottle::sayOver(SteadyClock::Time now)
{
    for (const KindThrottle::HeldBack &held : m_kinds.takeOver(now))
        emit heldBack(held.kind, held.count);
}

// Asked again only when the time moves: a flood does not set the timer once a line.
void LogThrottle::wakeWhenDue()
{
    const auto due = m_kinds.nextDue();
    if (due == m_wakeAt)
        return;
    m_wakeAt = due;
    m_clock->wakeAt(due, [this] {
        m_wakeAt.reset(); // spent, even when it came too early to find anything over
        sayDue();
    });
}

} // namespace koltar::encoder
#include "moc_log_throttle.cpp"
