#pragma once

// A steady clock in the test's hands: time moves only when the test moves it, and each
// wake-up asked for comes at exactly its time.

#include "platform/steady_clock.h"

#include <algorithm>
#include <utility>

class HandSteadyClock final : public koltar::SteadyClock
{
public:
    Time now() const override { return m_now; }
    void wakeAt(std::optional<Time> at, std::function<void()> wake) override
    {
        m_at = at;
        m_wake = std::move(wake);
    }
    // Moves time on, waking its user at each time it asked for on the way.
    void advance(std::chrono::milliseconds step)
    {
        const Time end = m_now + step;
        while (m_at && *m_at <= end) {
            // A wake-up asked for in the past comes now: time never goes back.
            m_now = std::max(m_now, *std::exchange(m_at, std::nullopt));
            m_wake();
        }
        m_now = end;
    }
    // Moves time on with no wake-up on the way, as a busy event loop comes to them late;
    // the next advance() brings those due.
    void skip(std::chrono::milliseconds step) { m_now += step; }
    std::chrono::milliseconds sinceStart() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(m_now - Time {});
    }

private:
    Time m_now {};
    std::optional<Time> m_at;
    std::function<void()> m_wake;
};
