#include "link/held_port_retry.h"

#include <algorithm>

namespace koltar {

PortResult openRetryingWhileHeld(const CycleWait &wait, std::chrono::milliseconds waitWhileHeld,
                                 PortFailureKind heldKind, const std::function<PortResult()> &openOnce,
                                 const SteadyNow &now)
{
    const auto giveUpAt = now() + waitWhileHeld;
    for (;;) {
        PortResult opened = openOnce();
        if (opened || opened.failure()->kind != heldKind)
            return opened;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(giveUpAt - now());
        if (left <= std::chrono::milliseconds::zero())
            return opened;
        if (!wait(std::min(nextTryAfter(), left)))
            return opened;
    }
}

} // namespace koltar
