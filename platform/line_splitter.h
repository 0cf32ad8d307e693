#pragma once

// Cuts a byte stream, fed in pieces of any size, into lines. Which bytes end a line and what
// becomes of a line longer than the bound are the reader's choice; whatever the peer sends,
// no more than the bound (and three bytes) is ever held.

#include <QByteArray>
#include <QFlags>
#include <QList>
#include <optional>

namespace koltar {

enum class LineEnd {
    CarriageReturn = 1,
    LineFeed = 2,
    // The pair is one end: no empty line between its two bytes.
    CarriageReturnLineFeed = 4,
};
Q_DECLARE_FLAGS(LineEnds, LineEnd)
Q_DECLARE_OPERATORS_FOR_FLAGS(LineEnds)

enum class Overlong {
    Cut,           // given at its end with its first `longest` bytes
    CutAtUtf8,     // the same, no UTF-8 character split
    Drop,          // given at its end without any bytes
    Report,        // given at once with its first `longest` bytes; the rest up to its end skipped
};

struct LineRules {
    LineEnds ends;
    Overlong overlong = Overlong::Cut;
    qsizetype longest = 0; // bytes of a line, its end not counted
};

struct SplitLine {
    QByteArray bytes; // without the line end
    bool overlong = false;

    bool operator==(const SplitLine &) const = default;
};

class LineSplitter
{
public:
    explicit LineSplitter(LineRules rules);

    QList<SplitLine> feed(QByteArrayView bytes);
    // The stream has ended or is given up: what it had begun of a line, if anything.
    std::optional<SplitLine> unfinished();
    // The line begun has passed the bound: known before its end, which may never come.
    bool pastBound() const { return m_overlong || m_skipping; }

private:
    void take(char byte, QList<SplitLine> &lines);
    void endLine(QList<SplitLine> &lines);
    SplitLine pendingLine() const;

    LineRules m_rules;
    QByteArray m_pending;
    bool m_overlong = false;
    bool m_skipping = false;       // an overlong line already given, until its end
    bool m_afterEndingCr = false;  // a line feed now is the second half of that end
    bool m_heldCr = false;         // a line end if a line feed follows, else a byte of the line
};

} // namespace koltar
