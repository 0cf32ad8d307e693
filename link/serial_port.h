#pragma once

#include "link/port_failure.h"
#include "platform/file_descriptor.h"

#include <QByteArray>
#include <QSerialPort>
#include <QString>
#include <chrono>
#include <optional>

namespace koltar {

// A serial port for one send cycle, a thin layer over QSerialPort. While open it runs at
// 9600 baud 8N1 without flow control and holds the device exclusively (UUCP lock file and
// flock), and it is never released before every byte written has reached the line or been
// given up on. Nothing here runs an event loop: every call returns when its work is done.
//
// A port that another program holds is refused and left as that program set it: a live
// process named in its lock file (as text or as a four-byte binary number), a flock, or the
// terminal's exclusive mode (which root could otherwise open through). A lock file that
// names no live process is stale: it is removed and the open's note says so.
//
// An open starts a send cycle that the close ends. Its writes and its close together wait at
// most giveUpAfter() of all the bytes written in the cycle for them to leave; time the caller
// spends between those calls (a pause between two commands) is its own and is not counted.
// Once that bound has passed the cycle has given up: its bytes are discarded, later writes
// are dropped, and the close fails with GaveUpDraining.
class SerialPort
{
public:
    SerialPort() = default;
    ~SerialPort();
    SerialPort(const SerialPort &) = delete;
    SerialPort &operator=(const SerialPort &) = delete;

    // Takes effect at the next open. A bare name such as "ttyUSB0" means /dev/ttyUSB0.
    void setDevice(const QString &device);
    QString device() const;

    // Opens the device (already open: nothing). After a failure the port is closed.
    PortResult open();
    // Drains every byte to the line and releases the device (already closed: nothing); it is
    // released even when the close fails. Bytes that cannot leave within the cycle's bound
    // are discarded, and the close then fails with GaveUpDraining.
    PortResult close();
    bool isOpen() const;

    // Hands all bytes to the device in order before returning; does nothing when not open or
    // when the cycle has given up.
    void write(const QByteArray &data);

    // How long a send cycle waits for `byteCount` bytes to leave before giving up: twice their
    // line time at 9600 baud, 10 bits a byte, plus the driver's allowance (500 ms unless set).
    std::chrono::milliseconds giveUpAfter(qint64 byteCount) const;
    void setDriverAllowance(std::chrono::milliseconds allowance);

private:
    using Clock = std::chrono::steady_clock;

    PortResult takeDevice(const QString &location);
    void releaseDevice();
    PortResult settleLockFile() const;
    Clock::time_point cycleDeadline(Clock::time_point now) const;
    bool handOver(Clock::time_point deadline);
    bool outputQueueEmptied(Clock::time_point deadline) const;
    void giveUp();
    PortFailure failure(PortFailureKind kind, const QString &reason) const;
    PortFailure systemFailure(int error) const;

    QString m_device;
    QSerialPort m_port;
    FileDescriptor m_flockDescriptor; // our own descriptor on the device, holding its flock while open
    // The send cycle since the open.
    qint64 m_cycleBytes = 0;
    Clock::duration m_cycleWaited {};
    bool m_gaveUp = false;
    std::chrono::milliseconds m_driverAllowance{500};
};

} // namespace koltar
