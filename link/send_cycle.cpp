#include "link/send_cycle.h"

#include "commands/command_framing.h"
#include "link/port_address.h"
#include "link/remote_port.h"
#include "link/sent_record_update.h"
#include "link/serial_transport.h"
#include "platform/printable_bytes.h"

#include <memory>

namespace koltar {

std::unique_ptr<PortTransport> portTransportFor(const SendCycleRequest &request)
{
    const PortAddress address = portAddressOf(request.device);
    if (const auto *remote = std::get_if<RemoteAddress>(&address))
        return std::make_unique<RemotePort>(RemotePort::Setup {request.device, *remote, request.connectDeadline,
                                                               request.lookUpHost, request.driverAllowance,
                                                               request.waitWhileHeld});
    return std::make_unique<SerialTransport>(std::get<LocalDevice>(address).device, request.waitWhileHeld,
                                             request.driverAllowance);
}

SendCycleResult runSendCycle(const SendCycleRequest &request, const CycleWait &wait,
                             const TransportFactory &transportFor)
{
    using namespace std::chrono_literals;
    SendCycleResult result;
    const PortAddress address = portAddressOf(request.device);
    if (const auto *unusable = std::get_if<UnusablePortName>(&address)) {
        result.failure = SendCycleFailure {SendCycleFailure::Stage::Open,
                                           {PortFailureKind::NoSuchDevice, request.device, unusable->reason}};
        return result;
    }
    // The one place every sender's bytes pass: whatever they were built from, a command that
    // would not reach the encoder as one command does not go, nor does the rest of its cycle.
    for (const TimedCommand &command : request.commands) {
        if (const std::optional<QString> fault = framingFault(command.bytes)) {
            result.failure = SendCycleFailure {
                SendCycleFailure::Stage::Open,
                {PortFailureKind::Other, request.device,
                 QStringLiteral("nothing sent: the command \"%1\" %2")
                     .arg(QString::fromLatin1(printableBytes(command.bytes)), *fault)}};
            return result;
        }
    }
    const std::unique_ptr<PortTransport> port = transportFor(request);
    const PortResult opened = port->open(wait);
    if (!opened) {
        result.failure = SendCycleFailure {SendCycleFailure::Stage::Open, *opened.failure()};
        return result;
    }
    if (!opened.note().isEmpty())
        result.notes << opened.note();
    std::size_t written = 0;
    for (const TimedCommand &command : request.commands) {
        if (command.pauseBefore > 0ms && !port->pause(command.pauseBefore, wait)) {
            result.stopped = true;
            break;
        }
        port->write(command.bytes);
        ++written;
    }
    // Before the port is let go, so that the record follows the order the cycles reached it.
    const auto record = [&] {
        if (request.recordFolder.isEmpty() || written == 0)
            return;
        const QDateTime now = QDateTime::currentDateTime();
        const auto failed = changeSentRecord(sentRecordPlace(request.recordFolder, request.device), [&](SentRecord &r) {
            for (std::size_t i = 0; i < written; ++i)
                applySentCommand(r, request.commands[i].bytes, now);
        });
        if (failed)
            result.notes << *failed;
    };
    if (const PortResult closed = port->close(record); !closed)
        result.failure = SendCycleFailure {SendCycleFailure::Stage::Close, *closed.failure()};
    return result;
}

} // namespace koltar
