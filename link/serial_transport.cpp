#include "link/serial_transport.h"

#include <algorithm>

namespace koltar {

namespace {

using Clock = std::chrono::steady_clock;

} // namespace

SerialTransport::SerialTransport(const QString &device, std::chrono::milliseconds waitWhileHeld,
                                 std::chrono::milliseconds driverAllowance)
    : m_waitWhileHeld(waitWhileHeld)
{
    m_port.setDevice(device);
    m_port.setDriverAllowance(driverAllowance);
}

PortResult SerialTransport::open(const CycleWait &wait)
{
    const auto giveUpAt = Clock::now() + m_waitWhileHeld;
    for (;;) {
        PortResult opened = m_port.open();
        if (opened || opened.failure()->kind != PortFailureKind::HeldByAnotherProgram)
            return opened;
        const auto now = Clock::now();
        if (now >= giveUpAt)
            return opened;
        const auto pause = std::min(nextTryAfter(), std::chrono::ceil<std::chrono::milliseconds>(giveUpAt - now));
        if (!wait(pause))
            return opened;
    }
}

} // namespace koltar
