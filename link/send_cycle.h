#pragma once

// One send cycle: open the port, write each command after its pause, drain and close. The
// port is a local serial device or one on a device server (see port_address.h), the same
// cycle either way. It blocks for the whole cycle: only SendRunner's thread runs it.

#include "commands/timed_command.h"
#include "link/host_lookup.h"
#include "link/sent_record_file.h"
#include "link/port_failure.h"
#include "link/port_transport.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace koltar {

struct SendCycleRequest {
    QString device;
    std::vector<TimedCommand> commands;
    // How long a port held by another program (or a remote port's server serving another
    // connection) is tried again before giving up.
    std::chrono::milliseconds waitWhileHeld{0};
    // What the serial layer allows the driver (or the network) beyond the bytes' line time
    // before it gives up.
    std::chrono::milliseconds driverAllowance{500};
    // A remote port's one deadline for the name lookup, the connection and the port settings.
    std::chrono::milliseconds connectDeadline{3000};
    // How a remote port's host name is looked up: the system's resolver unless set.
    HostLookup lookUpHost = {};
    // Where the record of what the port's encoder holds is kept; empty: no record.
    QString recordFolder = sentRecordFolder();
};

struct SendCycleFailure {
    enum class Stage { Open, Close };
    Stage stage;
    PortFailure failure;
};

struct SendCycleResult {
    std::optional<SendCycleFailure> failure; // nothing when every byte reached the line
    QStringList notes;                       // done on the way: a stale lock file removed
    bool stopped = false;                    // cut short on request: later commands not written
};

// Makes the port a cycle writes to, for a device that portAddressOf finds usable.
using TransportFactory = std::function<std::unique_ptr<PortTransport>(const SendCycleRequest &)>;

// The device itself: a local serial device or a port on a device server.
std::unique_ptr<PortTransport> portTransportFor(const SendCycleRequest &request);

SendCycleResult runSendCycle(const SendCycleRequest &request, const CycleWait &wait,
                             const TransportFactory &transportFor = portTransportFor);

} // namespace koltar

Q_DECLARE_METATYPE(koltar::SendCycleResult)
