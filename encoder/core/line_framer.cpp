#include "encoder/core/line_framer.h"

namespace koltar::encoder {

QList<FramedLine> LineFramer::feed(const QByteArray &bytes)
{
    QList<FramedLine> lines;
    for (char byte : bytes) {
        if (m_discarding) {
            m_discarding = byte != '\r';
            continue;
        }
        m_pending += byte;
        if (byte == '\r') {
            lines.append({m_pending, QString()});
            m_pending.clear();
        } else if (m_pending.size() > maxLineBytes) {
            lines.append({m_pending.first(maxLineBytes),
                          QStringLiteral("line longer than %1 bytes without a carriage return; "
                                         "its first %1 bytes shown, all of it ignored up to the "
                                         "next carriage return")
                              .arg(maxLineBytes)});
            m_pending.clear();
            m_discarding = true;
        }
    }
    return lines;
}

QList<FramedLine> LineFramer::dropUnfinished()
{
    m_discarding = false;
    if (m_pending.isEmpty())
        return {};
    const FramedLine line {m_pending, QStringLiteral("no carriage return after this line; ignored")};
    m_pending.clear();
    return {line};
}

} // namespace koltar::encoder
