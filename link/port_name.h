#pragma once

#include <QString>
#include <optional>

namespace koltar {

// Why `device` can name no device at all, or nothing when it may. The system cuts a path
// at its first NUL character, so such a name would open, and lock, some other device.
std::optional<QString> portNameFault(const QString &device);

// One name for every way of naming one port: the device node a local path resolves to now;
// for a remote port the scheme in lower case, the host's address as the resolver answers
// it, and the port ("RFC2217://LocalHost:2217" gives "rfc2217://127.0.0.1:2217").
QString canonicalPortName(const QString &port);

// The canonical name as a file name, escaped as systemd escapes paths ("/dev/ttyUSB0"
// gives "dev-ttyUSB0"): what files kept for the device of a port are named after.
QString portFileStem(const QString &port);

// Any name of a port, canonical or not, escaped as portFileStem escapes it.
QString fileStemOf(const QString &portName);

} // namespace koltar
