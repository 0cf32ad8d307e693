#pragma once

#include <QByteArray>
#include <QString>

namespace koltar {

// `bytes` for a terminal: printable ASCII as it is, a backslash doubled,
// CR as \r, LF as \n and every other byte as \xHH.
QByteArray printableBytes(const QByteArray &bytes);

// `text` on one line: every control character as \r, \n or \xHH.
QString withControlsShown(const QString &text);

// A file's or a port's name for a message: in double quotes, on one line.
QString quotedName(const QString &name);

} // namespace koltar
