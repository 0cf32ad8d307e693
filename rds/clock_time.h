#pragma once

// The clock time of group 4A (IEC 62106:2015, 6.1.5.6): the TI command's five
// bytes, in blocks 2 to 4.

#include "commands/clock_fields.h"

#include <cstdint>

namespace koltar::rds {

using koltar::ClockBytes;
using koltar::ClockTime;
using koltar::decodeClockBytes;

// The bytes of a 4A group: the last two bits of block 2, then blocks 3 and 4.
ClockBytes clockBytesOf(std::uint16_t block2, std::uint16_t block3, std::uint16_t block4);

} // namespace koltar::rds
