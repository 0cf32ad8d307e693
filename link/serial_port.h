#pragma once

#include "link/cycle_budget.h"
#include "link/cycle_stop.h"
#include "link/device_watch.h"
#include "link/port_failure.h"
#include "link/uucp_lock_file.h"
#include "platform/file_descriptor.h"

#include <QByteArray>
#include <QString>
#include <chrono>

namespace koltar {

// A serial port for one send cycle. While open it runs at 9600 baud 8N1 without flow control
// and holds the device exclusively: the UUCP lock file that terminal programs look at, named
// after the device node whatever name leads to it, a flock, and the terminal's exclusive mode.
// It is never released before every byte written has reached the line or been given up on.
// Nothing here runs an event loop: every call returns when its work is done.
//
// A port that another program holds is refused and left as that program set it: a live
// process named in its lock file (or a lock file that cannot be read), a flock, or the
// terminal's exclusive mode (which root could otherwise open through). A lock file that names
// no live process is stale: it is removed and the open's note says so.
//
// The close ends the exclusive mode that the open set, unless it has ended already or a
// program that opened the port during the cycle has it open still: that one may have set it
// for itself, and the mode keeps no record of who did.
//
// An open starts a send cycle that the close ends. Its writes and its close together wait at
// most giveUpAfter() of all the bytes written in the cycle for them to leave; time the caller
// spends between those calls (a pause between two commands) is its own and is not counted.
// Once that bound has passed the cycle has given up: its bytes are discarded, later writes
// are dropped, and the close fails with GaveUpDraining (see givingUp for whose bytes go).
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

    // Opens the device (already open: nothing). After a failure the port is closed. A stop
    // asked for through `wait` cuts the cycle's waits on the line short (see CycleStop).
    PortResult open(const CycleWait &wait = {});
    // Drains every byte to the line and releases the device (already closed: nothing); it is
    // released even when the close fails. Bytes that cannot leave within the cycle's bound
    // are discarded, and the close then fails with GaveUpDraining.
    // `whileHeld` runs once every byte has left, before the device is released.
    PortResult close(const std::function<void()> &whileHeld = {});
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

    PortResult takeDevice(const QString &node);
    PortResult configureLine();
    void setModemLines(bool on);
    void endExclusiveMode();
    void release();
    bool handOver(Clock::time_point deadline);
    bool outputQueueEmptied(Clock::time_point deadline);
    qint64 outputQueued() const;
    void giveUp();
    // Without a reason, the kind's own words.
    PortFailure failure(PortFailureKind kind, const QString &reason = {}) const;
    PortFailure systemFailure(int error) const;

    QString m_device;
    FileDescriptor m_descriptor; // the device while open, holding its flock
    UucpLockFile m_lockFile;
    DeviceWatch m_watch;
    // The send cycle since the open.
    QByteArray m_unwritten;   // written by the caller, not yet taken by the device
    qint64 m_handedOver = 0;  // bytes the device has taken
    bool m_queueEmptyAtOpen = true;
    bool m_exclusiveModeSet = false;
    bool m_gaveUp = false;
    QString m_gaveUpReason;
    CycleBudget m_budget {std::chrono::milliseconds(500)};
    CycleStop m_stop;
};

} // namespace koltar
