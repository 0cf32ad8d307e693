#pragma once

// A port that another program holds (or a device server that serves another connection) is
// tried again for a while: the panel and koltar-send each hold a port only for one cycle.

#include "link/port_failure.h"
#include "link/port_transport.h"

#include <chrono>
#include <functional>

namespace koltar {

using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;

// Tries `openOnce` until it opens or fails for another reason than `heldKind`, pausing through
// `wait` between tries; gives up once `waitWhileHeld` has passed or `wait` says stop. The
// pauses never reach past `waitWhileHeld`. Returns what the last try came to.
PortResult openRetryingWhileHeld(const CycleWait &wait, std::chrono::milliseconds waitWhileHeld,
                                 PortFailureKind heldKind, const std::function<PortResult()> &openOnce,
                                 const SteadyNow &now = std::chrono::steady_clock::now);

} // namespace koltar
