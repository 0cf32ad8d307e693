#pragma once

#include "link/cycle_budget.h"
#include "link/cycle_stop.h"
#include "link/host_lookup.h"
#include "link/port_address.h"
#include "link/port_transport.h"
#include "link/telnet_com_port.h"

#include <QTcpSocket>
#include <functional>
#include <optional>

namespace koltar {

// A serial port on a device server, reached over TCP for one send cycle: raw, to a port that
// is set already, or with Telnet, which sets the port before the first byte. The name lookup,
// the connection and the port settings share one deadline. A close waits until the bytes
// have left this machine: handed to the system and acknowledged by the server, within the
// same bound as a local port's (twice the bytes' line time plus an allowance). It then keeps
// the connection until the server's line has had the time to send them: a device server
// drops what it has not written to its line yet when the connection ends (ser2net does).
// Once the cycle has failed its bytes are discarded and later writes dropped.
//
// Blocking, like every part of a send cycle; the socket belongs to the thread that made it.
class RemotePort : public PortTransport
{
public:
    struct Setup {
        QString name; // as the operator named it
        RemoteAddress address;
        std::chrono::milliseconds connectDeadline;
        HostLookup lookup;
        std::chrono::milliseconds allowance;
        std::chrono::milliseconds waitWhileHeld;
    };

    explicit RemotePort(Setup setup);

    PortResult open(const CycleWait &wait) override;
    void write(const QByteArray &bytes) override;
    PortResult close(const std::function<void()> &whileHeld = {}) override;

private:
    using Clock = std::chrono::steady_clock;

    PortResult openOnce();
    // Waits for the socket in short slices, so that a stop asked for is seen at once whatever
    // the server does: nullopt once `ready` holds, else why not.
    enum class Waited { Ready, NotYet, Failed };
    std::optional<PortFailure> waitUntil(const std::function<Waited(int)> &ready, Clock::time_point deadline,
                                         const PortFailure &timedOut);
    bool stopAsked() const;
    std::optional<PortFailure> connect(const QList<QHostAddress> &addresses, Clock::time_point deadline);
    std::optional<PortFailure> connectTo(const QHostAddress &address, Clock::time_point deadline,
                                         const PortFailure &timedOut);
    std::optional<PortFailure> setThePort(Clock::time_point deadline);
    std::optional<PortFailure> handOver(Clock::time_point deadline);
    std::optional<PortFailure> sendQueueEmptied(Clock::time_point deadline);
    std::optional<PortFailure> stayUntil(Clock::time_point time);
    void heard(const QByteArray &bytes);
    QString serverSaid() const;
    void fail(PortFailure failure);
    PortFailure failure(PortFailureKind kind, const QString &detail = {}) const;
    PortFailure socketFailure() const;

    Setup m_setup;
    CycleStop m_stop;
    QTcpSocket m_socket;
    std::optional<TelnetComPort> m_telnet;
    // The send cycle since the open.
    CycleBudget m_budget;
    Clock::time_point m_remoteLineDoneAt {}; // when the server's line has sent what it got, at the earliest
    std::optional<PortFailure> m_failure;
    QByteArray m_heard; // the last the server said, over a raw connection
};

} // namespace koltar
