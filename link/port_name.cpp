#include "link/port_name.h"

namespace koltar {

std::optional<QString> portNameFault(const QString &device)
{
    if (device.contains(QChar(u'\0')))
        return QStringLiteral("the name holds a NUL character (U+0000), which no device name can");
    return std::nullopt;
}

} // namespace koltar
