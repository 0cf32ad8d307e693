#pragma once

// What a pacer asks of time: the time now, and one wake-up. The follower's timer answers it;
// a test's hand clock answers it exactly and at once.

#include <chrono>
#include <functional>
#include <optional>

namespace koltar {

class PacerClock
{
public:
    using Time = std::chrono::steady_clock::time_point;

    virtual ~PacerClock() = default;
    virtual Time now() const = 0;
    // `wake` is called once at `at` or a little after (never far before), in place of what
    // was asked for before; none: no wake-up.
    virtual void wakeAt(std::optional<Time> at, std::function<void()> wake) = 0;
};

} // namespace koltar
