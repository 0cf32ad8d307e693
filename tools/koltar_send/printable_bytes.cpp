/*
 * Replaces what a terminal would act on with visible escapes; the text functions build on the byte
 * one.
 */
#include "tools/koltar_send/printable_bytes.h"

#include <QStringBuilder>

namespace koltar {

QByteArray printableBytes(const QByteArray &bytes)
{
    QByteArray shown;
    for (const char c : bytes) {
        // Unsigned, since a plain char may be negative and the hex form needs 0 to 255: 0x07 gives
        // \x07 and 0xE9 gives \xe9.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\')
            shown += "\\\\";
        else if (c == '\r')
            shown += "\\r";
        else if (c == '\n')
            shown += "\\n";
        else if (byte >= 0x20 && byte <= 0x7E)
            shown += c;
        else
            shown += QByteArray("\\x") + QByteArray::number(byte, 16).rightJustified(2, '0');
    }
    return shown;
}

QString withControlsShown(const QString &text)
{
    QString shown;
    for (const QChar c : text) {
        // This category ends at U+009F, so the cast to one byte loses nothing: U+0085 shows as
        // \x85. A backslash is no control character and stays single here.
        if (c.category() != QChar::Other_Control)
            shown += c;
        else
            shown += QString::fromLatin1(printableBytes(QByteArray(1, static_cast<char>(c.unicode()))));
    }
    return shown;
}

QString quotedName(const QString &name)
{
    return QLatin1Char('"') + withControlsShown(name) + QLatin1Char('"');
}

} // namespace koltar
