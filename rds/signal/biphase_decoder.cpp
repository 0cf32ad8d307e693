#include "rds/signal/biphase_decoder.h"

#include <cmath>

namespace koltar::rds {

namespace {

// About 64 bits of memory: a wrong pairing stands out well before that, and noise
// seldom turns it.
constexpr float Weight = 1.0f / 128;

} // namespace

std::optional<bool> BiphaseDecoder::push(float symbol)
{
    const float difference = m_previous - symbol;
    m_previous = symbol;
    float &contrast = m_contrast[m_parity];
    contrast += Weight * (std::abs(difference) - contrast);
    const bool ours = contrast >= m_contrast[1 - m_parity];
    m_parity = 1 - m_parity;
    ++m_sinceBit;
    // A change of pairing neither splits a bit nor raises the bit rate.
    if (!ours || m_sinceBit < 2)
        return std::nullopt;
    m_sinceBit = 0;
    m_strength = contrast > 0 ? std::abs(difference) / contrast : 0;
    return difference > 0;
}

} // namespace koltar::rds
