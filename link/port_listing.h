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

// Where the virtual encoder keeps the link to its port, in a place of this user's alone:
// $XDG_RUNTIME_DIR/koltar-encoder/port, or /tmp/koltar-encoder-<user>/port without it.
QString encoderLinkPath();

// Where the listing looks; tests point it at trees of their own.
struct PortSources {
    QString sysClassTty = QStringLiteral("/sys/class/tty");
    QString serialById = QStringLiteral("/dev/serial/by-id");
    QString encoderLink = encoderLinkPath();
};

// The serial ports of the machine, in the order the port box offers them:
// - USB and ACM adapters first, each by its stable /dev/serial/by-id names and then by its
//   kernel name, so that a first start picks an adapter that keeps its name across replugs;
// - the virtual encoder's link, while it leads somewhere;
// - the other serial ports (/dev/ttyS0, ...).
// Throws PortListingError with the message "erreur d'ouverture" when `sysClassTty` cannot be
// read; no ports, or no by-id folder, is no error.
QStringList ListSerialPorts(const PortSources &sources = {});

} // namespace koltar
