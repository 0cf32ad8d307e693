#pragma once

// The steady clock, which every duration is measured on (a step of the machine's clock is
// no time gone): the time now, and one wake-up. A timer answers it in the programs; a
// test's hand clock exactly and at once.

#include <chrono>
#include <functional>
#include <optional>

namespace koltar {

class SteadyClock
{
public:
    using Time = std::chrono::steady_clock::time_point;

    virtual ~SteadyClock() = default;
    virtual Time now() const = 0;
    // `wake` is called once at `at` or a little after (never far before), in place of what
    // was asked for before; none: no wake-up.
    virtual void wakeAt(std::optional<Time> at, std::function<void()> wake) = 0;
};

} // namespace koltar
