#pragma once

#include <QByteArray>
#include <chrono>

namespace koltar {

// A command as the line gets it: its bytes after a pause since the one before.
struct TimedCommand {
    std::chrono::milliseconds pauseBefore;
    QByteArray bytes;

    bool operator==(const TimedCommand &) const = default;
};

} // namespace koltar
