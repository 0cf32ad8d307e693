#pragma once

#include "tools/follow/pacer_clock.h"

#include <QTimer>

namespace koltar {

// The steady clock, and a precise single-shot timer for the wake-up.
class TimerPacerClock final : public PacerClock
{
public:
    TimerPacerClock();

    Time now() const override;
    void wakeAt(std::optional<Time> at, std::function<void()> wake) override;

private:
    QTimer m_timer;
    std::function<void()> m_wake;
};

} // namespace koltar
