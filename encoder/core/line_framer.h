#pragma once

// Cuts the received byte stream into command lines at each carriage return,
// and at nothing else: a line typed slowly in a terminal is one line. A line
// that grows past the bound is reported once with its first bytes, and the
// rest of it, up to its carriage return, is thrown away. The owner can give
// up an unfinished line (when the bytes after it cannot be read).

#include "platform/line_splitter.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace koltar::encoder {

constexpr qsizetype maxLineBytes = 512;

struct FramedLine {
    QByteArray bytes; // as received, the carriage return included when there was one;
                      // at most maxLineBytes of an overlong line
    QString error;    // empty for a complete line
};

class LineFramer
{
public:
    QList<FramedLine> feed(const QByteArray &bytes);
    // Gives up the unfinished line; returns it as an error, or an empty list
    // when nothing was pending.
    QList<FramedLine> dropUnfinished();

private:
    LineSplitter m_lines {{LineEnd::CarriageReturn, Overlong::Report, maxLineBytes}};
};

} // namespace koltar::encoder
