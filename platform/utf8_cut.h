#pragma once

#include <QByteArray>

namespace koltar {

// The longest prefix of `text` that fits in `maxBytes` bytes without splitting
// a UTF-8 character. Bytes that are no valid UTF-8 count as one character each.
QByteArray utf8Prefix(const QByteArray &text, qsizetype maxBytes);

} // namespace koltar
