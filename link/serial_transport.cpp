/*
 * Joins a serial port to a retry: the device and driver allowance reach the port once, at
 * construction, and an open runs the port's own open again while another program holds it.
 */
#include "link/serial_transport.h"

#include "link/held_port_retry.h"

namespace koltar {

SerialTransport::SerialTransport(const QString &device, std::chrono::milliseconds waitWhileHeld,
                                 std::chrono::milliseconds driverAllowance)
    : m_waitWhileHeld(waitWhileHeld)
{
    m_port.setDevice(device);
    m_port.setDriverAllowance(driverAllowance);
}

PortResult SerialTransport::open(const CycleWait &wait)
{
    return openRetryingWhileHeld(wait, m_waitWhileHeld, PortFailureKind::HeldByAnotherProgram,
                                 [this, &wait] { return m_port.open(wait); });
}

} // namespace koltar
