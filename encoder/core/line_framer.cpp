#include "encoder/core/line_framer.h"

namespace koltar::encoder {

QList<FramedLine> LineFramer::feed(const QByteArray &bytes)
{
    QList<FramedLine> lines;
    for (const SplitLine &line : m_lines.feed(bytes)) {
        if (!line.overlong) {
            lines.append({line.bytes + '\r', QString()});
            continue;
        }
        lines.append({line.bytes, QStringLiteral("line longer than %1 bytes without a carriage return; "
                                                 "its first %1 bytes shown, all of it ignored up to the "
                                                 "next carriage return")
                                      .arg(maxLineBytes)});
    }
    return lines;
}

QList<FramedLine> LineFramer::dropUnfinished()
{
    const std::optional<SplitLine> line = m_lines.unfinished();
    if (!line)
        return {};
    return {{line->bytes, QStringLiteral("no carriage return after this line; ignored")}};
}

} // namespace koltar::encoder
