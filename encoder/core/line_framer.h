#pragma once

// Cuts the received byte stream into command lines at each carriage return.
// A line that grows past the bound is reported once and the rest of it, up to
// its carriage return, is thrown away. A line left unfinished can be given up
// by the owner (after a pause on the line: the panel never pauses inside one
// command, only between two).

#include <QByteArray>
#include <QList>
#include <QString>

namespace koltar::encoder {

constexpr qsizetype maxLineBytes = 512;

struct FramedLine {
    QByteArray bytes; // as received, the carriage return included when there was one
    QString error;    // empty for a complete line
};

class LineFramer
{
public:
    QList<FramedLine> feed(const QByteArray &bytes);
    // Gives up the unfinished line; returns it as an error, or an empty list
    // when nothing was pending.
    QList<FramedLine> dropUnfinished();
    bool hasUnfinished() const { return !m_pending.isEmpty() || m_discarding; }

private:
    QByteArray m_pending;
    bool m_discarding = false;
};

} // namespace koltar::encoder
