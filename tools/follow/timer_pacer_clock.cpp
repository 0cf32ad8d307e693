#include "tools/follow/timer_pacer_clock.h"

namespace koltar {

TimerPacerClock::TimerPacerClock()
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    // A timer may fire a little early: the pacer looks at the time and asks again.
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        if (m_wake)
            m_wake();
    });
}

PacerClock::Time TimerPacerClock::now() const
{
    return std::chrono::steady_clock::now();
}

void TimerPacerClock::wakeAt(std::optional<Time> at, std::function<void()> wake)
{
    m_timer.stop();
    m_wake = std::move(wake);
    if (!at)
        return;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*at - now());
    m_timer.start(std::max(left, std::chrono::milliseconds(0)));
}

} // namespace koltar
