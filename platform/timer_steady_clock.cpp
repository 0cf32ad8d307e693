#include "platform/timer_steady_clock.h"

namespace koltar {

TimerSteadyClock::TimerSteadyClock()
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    // A timer may fire a little early: the pacer looks at the time and asks again.
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        if (m_wake)
            m_wake();
    });
}

SteadyClock::Time TimerSteadyClock::now() const
{
    return std::chrono::steady_clock::now();
}

void TimerSteadyClock::wakeAt(std::optional<Time> at, std::function<void()> wake)
{
    m_timer.stop();
    m_wake = std::move(wake);
    if (!at)
        return;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*at - now());
    m_timer.start(std::max(left, std::chrono::milliseconds(0)));
}

} // namespace koltar
