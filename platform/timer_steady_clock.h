#pragma once

#include "platform/steady_clock.h"

#include <QTimer>

namespace koltar {

// The steady clock, and a precise single-shot timer for the wake-up.
class TimerSteadyClock final : public SteadyClock
{
public:
    TimerSteadyClock();

    Time now() const override;
    void wakeAt(std::optional<Time> at, std::function<void()> wake) override;

private:
    QTimer m_timer;
    std::function<void()> m_wake;
};

} // namespace koltar
