#include "tools/koltar_send/minute_timer.h"

#include <cstdint>
#include <ctime>
#include <sys/timerfd.h>
#include <unistd.h>

namespace koltar {

namespace {

long long minuteNow()
{
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<long long>(now.tv_sec) / 60;
}

} // namespace

MinuteTimer::MinuteTimer(QObject *parent) : QObject(parent)
{
    m_timer = ::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    m_notifier = std::make_unique<QSocketNotifier>(m_timer, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &MinuteTimer::expired);
    m_lastMinute = minuteNow();
    arm();
}

MinuteTimer::~MinuteTimer()
{
    m_notifier.reset();
    ::close(m_timer);
}

void MinuteTimer::arm()
{
    itimerspec when {};
    when.it_value.tv_sec = static_cast<time_t>((minuteNow() + 1) * 60);
    // A change of the clock cancels the wait, and the next minute is computed afresh.
    ::timerfd_settime(m_timer, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &when, nullptr);
}

void MinuteTimer::expired()
{
    std::uint64_t expirations = 0;
    // Fails with ECANCELED after a clock change; either way the minute decides.
    [[maybe_unused]] const ssize_t read = ::read(m_timer, &expirations, sizeof expirations);
    const long long minute = minuteNow();
    arm();
    if (minute != m_lastMinute) {
        m_lastMinute = minute;
        emit newMinute();
    }
}

} // namespace koltar
