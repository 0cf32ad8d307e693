#pragma once

#include <QString>
#include <QStringList>
#include <stdexcept>

namespace koltar {

// The port listing's source cannot be read at all.
class PortListingError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The serial ports of the machine as device paths (/dev/ttyACM0, /dev/ttyS0, /dev/ttyUSB0, ...).
// `sysClassTty` lets tests point it at a tree of their own. Throws PortListingError with the
// message "erreur d'ouverture" when that directory cannot be read; no ports is no error.
QStringList ListSerialPorts(const QString &sysClassTty = QStringLiteral("/sys/class/tty"));

} // namespace koltar
