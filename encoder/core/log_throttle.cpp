#include "encoder/core/log_throttle.h"

#include <algorithm>
#include <optional>

namespace koltar::encoder {

LogThrottle::LogThrottle(Now now, QObject *parent) : QObject(parent), m_now(std::move(now))
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &LogThrottle::sayDue);
}

bool LogThrottle::pass(const QString &kind)
{
    sayDue();
    const auto [window, opened] = m_windows.try_emplace(kind, Window {m_now()});
    if (opened)
        return true;
    if (window->second.heldBack++ == 0 && !m_timer.isActive())
        sayDue();
    return false;
}

void LogThrottle::sayDue()
{
    const Clock::time_point now = m_now();
    std::optional<Clock::time_point> nextDue;
    for (auto window = m_windows.begin(); window != m_windows.end();) {
        const Clock::time_point due = window->second.opened + LogThrottle::window;
        if (now < due) {
            if (window->second.heldBack > 0)
                nextDue = std::min(nextDue.value_or(due), due);
            ++window;
            continue;
        }
        const auto [kind, held] = *window;
        window = m_windows.erase(window);
        if (held.heldBack > 0)
            emit heldBack(kind, held.heldBack);
    }
    if (!nextDue) {
        m_timer.stop();
        return;
    }
    // Rounded up: a wake-up a little early would only find nothing due.
    m_timer.start(std::max(std::chrono::ceil<std::chrono::milliseconds>(*nextDue - now), std::chrono::milliseconds(1)));
}

} // namespace koltar::encoder
#include "moc_log_throttle.cpp"
