#pragma once

#include "link/port_transport.h"
#include "link/serial_port.h"

namespace koltar {

// A local serial device for one send cycle. A port another program holds is tried again for a
// while, since the panel and koltar-send hold a port only for one cycle.
class SerialTransport : public PortTransport
{
public:
    SerialTransport(const QString &device, std::chrono::milliseconds waitWhileHeld,
                    std::chrono::milliseconds driverAllowance);

    PortResult open(const CycleWait &wait) override;
    void write(const QByteArray &bytes) override { m_port.write(bytes); }
    PortResult close(const std::function<void()> &whileHeld = {}) override { return m_port.close(whileHeld); }

private:
    SerialPort m_port;
    std::chrono::milliseconds m_waitWhileHeld;
};

} // namespace koltar
