#pragma once

// What a port's name names: a local serial device, or a serial port that a device server
// makes reachable over TCP ("rfc2217://HOST:PORT", "tcp://HOST:PORT").

#include <QString>
#include <variant>

namespace koltar {

struct LocalDevice {
    QString device;
};

struct RemoteAddress {
    // Telnet with the COM port settings of RFC 2217, or raw bytes to a port already set.
    enum class Protocol { Rfc2217, RawTcp };
    Protocol protocol;
    QString host; // a name, or an address (IPv6 without its brackets)
    quint16 port;

    bool operator==(const RemoteAddress &) const = default;
};

// A name with a scheme that names no port we can reach, and why.
struct UnusablePortName {
    QString reason;
};

using PortAddress = std::variant<LocalDevice, RemoteAddress, UnusablePortName>;

// Any name without "SCHEME://" in front is a local device, as it always was.
PortAddress portAddressOf(const QString &name);

bool isRemotePortName(const QString &name);

} // namespace koltar
