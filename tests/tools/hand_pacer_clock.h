#pragma once

// A pacer's clock in the test's hands: time moves only when the test moves it, and each
// wake-up asked for comes at exactly its time.

#include "tools/follow/pacer_clock.h"

#include <utility>

class HandPacerClock final : public koltar::PacerClock
{
public:
    Time now() const override { return m_now; }
    void wakeAt(std::optional<Time> at, std::function<void()> wake) override
    {
        m_at = at;
        m_wake = std::move(wake);
    }
    // Moves time on, waking the pacer at each time it asked for on the way.
    void advance(std::chrono::milliseconds step)
    {
        const Time end = m_now + step;
        while (m_at && *m_at <= end) {
            m_now = *std::exchange(m_at, std::nullopt);
            m_wake();
        }
        m_now = end;
    }
    std::chrono::milliseconds sinceStart() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(m_now - Time {});
    }

private:
    Time m_now {};
    std::optional<Time> m_at;
    std::function<void()> m_wake;
};
