#include "rds/clock_time.h"

namespace koltar::rds {

ClockBytes clockBytesOf(std::uint16_t block2, std::uint16_t block3, std::uint16_t block4)
{
    return {std::uint8_t(block2 & 3), std::uint8_t(block3 >> 8), std::uint8_t(block3 & 0xFF),
            std::uint8_t(block4 >> 8), std::uint8_t(block4 & 0xFF)};
}

} // namespace koltar::rds
