#pragma once

#include "link/port_transport.h"

#include <QtGlobal>
#include <chrono>
#include <optional>

namespace koltar {

// What a port's waits make of a stop asked for in the middle of its cycle. The cycle keeps
// only what its bytes still need to leave whole: their line time and a short allowance. A line
// that moves still ends its command, so that no cut command reaches the encoder; a line that
// does not is given up on at once instead of at the cycle's own bound, so that a program told
// to stop ends and lets the port go.
class CycleStop
{
public:
    using Clock = std::chrono::steady_clock;

    // The cycle's wait, given at its open; without one the cycle is never stopped.
    void start(CycleWait wait);
    // `deadline`, or sooner once a stop has been asked for: `bytesLeft` are those still to leave.
    Clock::time_point deadline(Clock::time_point deadline, qint64 bytesLeft);
    // Waits up to `length`, less once a stop is asked for.
    void sleep(Clock::duration length) const;
    bool asked() const;

private:
    CycleWait m_wait;
    std::optional<Clock::time_point> m_stoppedBy;
};

} // namespace koltar
