#include "tools/follow/minute_timer.h"

#include <cstdint>
#include <ctime>
#include <sys/timerfd.h>
#include <unistd.h>

namespace koltar {

MinuteTimer::MinuteTimer(std::chrono::seconds period, QObject *parent)
    : MinuteSource(parent), m_period(period)
{
    m_timer.reset(::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC));
    m_notifier = std::make_unique<QSocketNotifier>(m_timer.get(), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &MinuteTimer::expired);
    m_lastPeriod = periodNow();
    arm();
}

MinuteTimer::~MinuteTimer()
{
    m_notifier.reset();
}

long long MinuteTimer::periodNow() const
{
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<long long>(now.tv_sec) / m_period.count();
}

void MinuteTimer::arm()
{
    itimerspec when {};
    when.it_value.tv_sec = static_cast<time_t>((periodNow() + 1) * m_period.count());
    // A change of the clock cancels the wait, and the next minute is computed afresh.
    ::timerfd_settime(m_timer.get(), TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &when, nullptr);
}

void MinuteTimer::expired()
{
    std::uint64_t expirations = 0;
    // Fails with ECANCELED after a clock change; either way the minute decides.
    [[maybe_unused]] const ssize_t read = ::read(m_timer.get(), &expirations, sizeof expirations);
    const long long period = periodNow();
    arm();
    if (period != m_lastPeriod) {
        m_lastPeriod = period;
        emit newMinute();
    }
}

} // namespace koltar
#include "moc_minute_timer.cpp"
