#include "platform/printable_bytes.h"

#include <QList>
#include <QStringBuilder>
#include <cstdio>

namespace koltar {

QByteArray printableBytes(const QByteArray &bytes)
{
    QByteArray shown;
    for (const char c : bytes) {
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
    for (const char32_t c : QStringView(text).toUcs4()) {
        switch (QChar::category(c)) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            if (c <= 0xFF)
                shown += QString::fromLatin1(printableBytes(QByteArray(1, static_cast<char>(c))));
            else if (c <= 0xFFFF)
                shown += QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
            else
                shown += QStringLiteral("\\U%1").arg(uint(c), 8, 16, QLatin1Char('0'));
            break;
        default:
            if (c == U'\\')
                shown += QStringLiteral("\\\\");
            else
                shown += QString::fromUcs4(&c, 1);
        }
    }
    return shown;
}

QString quotedName(const QString &name)
{
    return QLatin1Char('"') + name + QLatin1Char('"');
}

void printErrorLine(const char *program, const QString &message)
{
    std::fprintf(stderr, "%s: %s\n", program, qPrintable(withControlsShown(message)));
}

} // namespace koltar
