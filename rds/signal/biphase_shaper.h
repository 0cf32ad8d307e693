#pragma once

// The data signal before it meets the subcarrier (IEC 62106:2015, section 4):
// each differentially coded bit as a biphase pair of impulses, shaped by the
// root-raised-cosine filter whose spectrum ends 2375 Hz from the carrier, at
// the MPX sample rate. Scaled so that no sequence of bits takes it past 1 at
// the shaping rate; the resampler's interpolation between those samples adds
// next to nothing.

#include "rds/signal/liquid_objects.h"

#include <vector>

namespace koltar::rds {

class BiphaseShaper
{
public:
    explicit BiphaseShaper(double sampleRate);

    // Appends one bit's samples to `samples`: 144 at 171 kHz, elsewhere as many as
    // keep the bit rate exact over time.
    void shape(bool level, std::vector<float> &samples);

private:
    Interpolator m_interpolator;
    Resampler m_resampler;
    std::vector<float> m_symbolSamples;
};

} // namespace koltar::rds
