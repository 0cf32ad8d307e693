#pragma once

// A block that failed its check, corrected with what the demodulator knew of
// each of its bits, beyond the syndrome's burst correction (IEC 62106, Annex
// B). The syndrome alone finds a short burst, but noise near the
// threshold turns bits one here and one there, and a burst that fits may as
// well be a wrong block. Among the error patterns that make the block check (a
// short burst, or one, two or three of its least confident bits), the one that
// turns the least confident bits is taken, if every bit it turns was doubtful
// and no other pattern comes close.

#include "rds/checkword.h"

#include <array>
#include <cstdint>
#include <optional>

namespace koltar::rds {

// Each bit's confidence, indexed as the block's bits: 0 is the last bit sent.
using BlockConfidence = std::array<float, blockBits>;

struct SoftCorrection {
    std::uint32_t error = 0; // the bits turned
    float cost = 0;          // their confidences added up
};

// None when the block checks as it is (see decodeBlock), or when no pattern is
// doubtful enough and alone.
std::optional<SoftCorrection> softCorrection(std::uint32_t block, Offset expected, const BlockConfidence &confidence,
                                             int longestBurst);

// Of two corrections, under other offsets or none, whether the first stands clear of the second.
bool standsClear(const SoftCorrection &best, const std::optional<SoftCorrection> &other);

} // namespace koltar::rds
