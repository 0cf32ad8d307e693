#pragma once

// Holds the bits to FastestBitRate. On noise the timing loop may run faster than
// that; what it makes then is not data anyway.

#include "rds/signal/mpx_format.h"

#include <cstdint>

namespace koltar::rds {

class BitRateCeiling
{
public:
    explicit BitRateCeiling(double sampleRate) : m_bitsPerSample(FastestBitRate / sampleRate) {}

    void addSamples(std::uint64_t count) { m_samples += count; }

    // Whether one more bit fits in the samples so far, the bit begun counting whole.
    bool admit()
    {
        if (double(m_bits) > double(m_samples) * m_bitsPerSample)
            return false;
        ++m_bits;
        return true;
    }

private:
    double m_bitsPerSample;
    std::uint64_t m_samples = 0;
    std::uint64_t m_bits = 0;
};

} // namespace koltar::rds
