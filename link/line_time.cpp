#include "link/line_time.h"

#include <algorithm>
#include <limits>

namespace koltar {

namespace {

constexpr qint64 BitsPerByte = 10;
constexpr qint64 Baud = 9600;

} // namespace

std::chrono::milliseconds lineTime(qint64 byteCount)
{
    return std::chrono::milliseconds(byteCount * BitsPerByte * 1000 / Baud);
}

int millisecondsUntil(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<qint64>(left.count(), 0, std::numeric_limits<int>::max()));
}

} // namespace koltar
