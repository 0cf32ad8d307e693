#pragma once

#include <QString>
#include <optional>

namespace koltar {

// Why `device` can name no device at all, or nothing when it may. The system cuts a path
// at its first NUL character, so such a name would open, and lock, some other device.
std::optional<QString> portNameFault(const QString &device);

} // namespace koltar
