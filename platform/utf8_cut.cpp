#include "platform/utf8_cut.h"

namespace koltar {

namespace {

bool isContinuationByte(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// Length of the UTF-8 sequence announced by a lead byte, 1 for anything else.
qsizetype sequenceLength(char lead)
{
    const auto byte = static_cast<unsigned char>(lead);
    if (byte >= 0xF0 && byte <= 0xF4)
        return 4;
    if (byte >= 0xE0)
        return byte <= 0xEF ? 3 : 1;
    if (byte >= 0xC2)
        return 2;
    return 1;
}

} // namespace

QByteArray utf8Prefix(const QByteArray &text, qsizetype maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    qsizetype end = 0;
    while (end < text.size()) {
        qsizetype length = sequenceLength(text[end]);
        for (qsizetype i = 1; i < length; ++i) {
            if (end + i >= text.size() || !isContinuationByte(text[end + i])) {
                length = 1;
                break;
            }
        }
        if (end + length > maxBytes)
            break;
        end += length;
    }
    return text.left(end);
}

} // namespace koltar
