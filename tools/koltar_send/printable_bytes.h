#pragma once

#include <QByteArray>

namespace koltar {

// `bytes` for a terminal: printable ASCII as it is, a backslash doubled,
// CR as \r, LF as \n and every other byte as \xHH.
QByteArray printableBytes(const QByteArray &bytes);

} // namespace koltar
