#include "commands/command_framing.h"

namespace koltar {

std::optional<QString> framingFault(const QByteArray &command)
{
    if (!command.endsWith('\r'))
        return QStringLiteral("has no carriage return at its end");
    for (qsizetype i = 0; i + 1 < command.size(); ++i) {
        const auto byte = static_cast<unsigned char>(command[i]);
        if (byte < 0x20)
            return QStringLiteral("holds the control byte 0x%1 before its end")
                .arg(QString::number(byte, 16).rightJustified(2, QLatin1Char('0')).toUpper());
    }
    return std::nullopt;
}

} // namespace koltar
