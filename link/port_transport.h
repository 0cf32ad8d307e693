#pragma once

// What a send cycle needs of a port, whether a local serial device or one reached over the
// network: open, write, and a close that returns once every byte has left or been given up on.

#include "link/port_failure.h"

#include <QByteArray>
#include <chrono>
#include <functional>
#include <random>

namespace koltar {

// Waits up to the given time; false when the cycle is to stop instead.
using CycleWait = std::function<bool(std::chrono::milliseconds)>;

// The pause before trying again a port that another program holds; spread out so that
// several waiting programs do not try in lockstep.
inline std::chrono::milliseconds nextTryAfter()
{
    static thread_local std::minstd_rand random(std::random_device {}());
    return std::chrono::milliseconds(5 + random() % 16);
}

class PortTransport
{
public:
    virtual ~PortTransport() = default;

    // `wait` paces any tries again; after a failure the port is closed.
    virtual PortResult open(const CycleWait &wait) = 0;
    // Hands the bytes on at once, so that a pause between two writes stays on the line; does
    // nothing when not open or once the cycle has failed.
    virtual void write(const QByteArray &bytes) = 0;
    // Keeps the pause between two writes; false when the cycle is to stop instead. A port
    // that stands in for a real one in a test may keep it off the clock.
    virtual bool pause(std::chrono::milliseconds length, const CycleWait &wait) { return wait(length); }
    // Runs `whileHeld` once every byte has left, before the port is let go, so that what
    // is noted of a cycle comes in the order the cycles reached the line.
    virtual PortResult close(const std::function<void()> &whileHeld = {}) = 0;
};

} // namespace koltar
