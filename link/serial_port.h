#pragma once

#include "link/port_failure.h"

#include <QByteArray>
#include <QSerialPort>
#include <QString>
#include <chrono>
#include <optional>

namespace koltar {

// The window's one serial port, a thin layer over QSerialPort. While open it runs at
// 9600 baud 8N1 without flow control and holds the device exclusively (UUCP lock file and
// flock), and it is never released before every byte written has reached the line or been
// given up on. Nothing here runs an event loop: every call returns when its work is done.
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
    // released even when the close fails. Bytes that cannot leave in time are discarded, and
    // the close then fails with GaveUpDraining.
    PortResult close();
    bool isOpen() const;

    // Hands all bytes to the device in order before returning; does nothing when not open.
    void write(const QByteArray &data);

    // How long writes and the close wait for `byteCount` bytes to leave before giving up:
    // twice their line time at 9600 baud, 10 bits a byte, plus 500 ms for the driver.
    static std::chrono::milliseconds giveUpAfter(qint64 byteCount);

private:
    using Clock = std::chrono::steady_clock;

    PortResult takeFlock(const QString &location);
    bool handOver(Clock::time_point deadline);
    bool outputQueueEmptied(Clock::time_point deadline) const;
    bool drainOrDiscard();
    PortFailure failure(PortFailureKind kind, const QString &reason) const;
    PortFailure systemFailure(int error) const;

    QString m_device;
    QSerialPort m_port;
    int m_flockDescriptor = -1; // our own descriptor on the device, holding its flock while open
    qint64 m_bytesThisOpening = 0;
};

} // namespace koltar
