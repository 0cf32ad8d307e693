#include "platform/system_message.h"

#include <cstring>

namespace koltar {

QString systemMessage(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace koltar
