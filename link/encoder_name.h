#pragma once

#include <QString>

namespace koltar {

// Where udev keeps the stable names of serial devices; tests point it at a folder of their own.
inline const QString systemSerialFolder = QStringLiteral("/dev/serial");

// The name that stays with the encoder behind `port`, not with the kernel's momentary name of
// its device: what the record of what was sent to it is kept under.
// - A device with a link in `serialFolder`/by-id (else by-path) is named by that link, the
//   first in name order, whichever of its names is given: an adapter that comes back as
//   /dev/ttyUSB1 is the same encoder. Not plugged in, a name given through such a link is
//   that link.
// - A pseudo-terminal is named by the link that leads to it (the one a virtual encoder keeps
//   with --link), present or not, so that an encoder that comes later on the same /dev/pts
//   number behind another link is another encoder, and a link to that link is the same one.
//   A /dev/pts path given as such is its own name.
// - Any other device is named as the system resolves it now; a remote port as
//   canonicalPortName() names it.
QString encoderName(const QString &port, const QString &serialFolder = systemSerialFolder);

} // namespace koltar
