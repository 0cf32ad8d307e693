#include "platform/line_splitter.h"

#include "platform/utf8_cut.h"

#include <utility>

namespace koltar {

namespace {

// Whether a character is cut at the bound can hang on up to three bytes past it.
constexpr qsizetype utf8Lookahead = 3;

} // namespace

LineSplitter::LineSplitter(LineRules rules) : m_rules(rules)
{
    Q_ASSERT(m_rules.ends != LineEnds());
    Q_ASSERT(m_rules.longest >= 0);
}

QList<SplitLine> LineSplitter::feed(QByteArrayView bytes)
{
    QList<SplitLine> lines;
    const LineEnds ends = m_rules.ends;
    for (const char byte : bytes) {
        if (std::exchange(m_afterEndingCr, false) && byte == '\n')
            continue;
        if (std::exchange(m_heldCr, false)) {
            if (byte == '\n') {
                endLine(lines);
                continue;
            }
            take('\r', lines);
        }
        if (byte == '\r' && ends.testFlag(LineEnd::CarriageReturn)) {
            endLine(lines);
            m_afterEndingCr = ends.testFlag(LineEnd::CarriageReturnLineFeed);
        } else if (byte == '\r' && ends.testFlag(LineEnd::CarriageReturnLineFeed)) {
            m_heldCr = true;
        } else if (byte == '\n' && ends.testFlag(LineEnd::LineFeed)) {
            endLine(lines);
        } else {
            take(byte, lines);
        }
    }
    return lines;
}

void LineSplitter::take(char byte, QList<SplitLine> &lines)
{
    if (m_skipping)
        return;
    if (m_overlong) {
        if (m_rules.overlong == Overlong::CutAtUtf8 && m_pending.size() < m_rules.longest + utf8Lookahead)
            m_pending.append(byte);
        return;
    }
    if (m_pending.size() < m_rules.longest) {
        m_pending.append(byte);
        return;
    }
    m_overlong = true;
    switch (m_rules.overlong) {
    case Overlong::Cut:
        break;
    case Overlong::CutAtUtf8:
        m_pending.append(byte);
        break;
    case Overlong::Drop:
        m_pending.clear();
        break;
    case Overlong::Report:
        lines.append(pendingLine());
        m_pending.clear();
        m_overlong = false;
        m_skipping = true;
        break;
    }
}

void LineSplitter::endLine(QList<SplitLine> &lines)
{
    if (!std::exchange(m_skipping, false))
        lines.append(pendingLine());
    m_pending.clear();
    m_overlong = false;
}

SplitLine LineSplitter::pendingLine() const
{
    if (!m_overlong)
        return {m_pending, false};
    switch (m_rules.overlong) {
    case Overlong::CutAtUtf8:
        return {utf8Prefix(m_pending, m_rules.longest), true};
    case Overlong::Drop:
        return {{}, true};
    case Overlong::Cut:
    case Overlong::Report:
        break;
    }
    return {m_pending.left(m_rules.longest), true};
}

std::optional<SplitLine> LineSplitter::unfinished()
{
    QList<SplitLine> lines;
    if (std::exchange(m_heldCr, false))
        take('\r', lines);
    m_afterEndingCr = false;
    std::optional<SplitLine> line;
    if (!lines.isEmpty())
        line = lines.first(); // the held carriage return was the byte past the bound
    else if (!m_skipping && (m_overlong || !m_pending.isEmpty()))
        line = pendingLine();
    m_pending.clear();
    m_overlong = false;
    m_skipping = false;
    return line;
}

} // namespace koltar
