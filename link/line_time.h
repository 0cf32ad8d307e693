#pragma once

// The time bytes take on the encoder's line, and what is left of a deadline: the same for a
// local port and a remote one.

#include <QtGlobal>
#include <chrono>

namespace koltar {

// At 9600 baud, ten bits a byte: start bit, 8 data bits, stop bit.
std::chrono::milliseconds lineTime(qint64 byteCount);
// Whole milliseconds until `deadline`, rounded up: 0 once it has passed, never past an int.
int millisecondsUntil(std::chrono::steady_clock::time_point deadline);

} // namespace koltar
