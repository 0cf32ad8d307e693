#pragma once

// Pairs the half-bit symbols into bits, undoing the biphase coding of IEC
// 62106:2015, section 4. The two halves of a bit are always opposite, while two
// halves astride a bit boundary are equal whenever the level stays: the pairing
// whose halves differ the more, on a running average, is the bits' own.

#include <array>
#include <optional>

namespace koltar::rds {

class BiphaseDecoder
{
public:
    // Takes a symbol's in-phase amplitude; returns the level of the bit it ends, if
    // it ends one: positive then negative is a 1.
    std::optional<bool> push(float symbol);
    // How clearly the halves of the bit just returned differed, against their
    // running average: about 1 for a clean bit, near 0 for one noise may have turned.
    float strength() const { return m_strength; }

private:
    float m_previous = 0;
    // The average difference of the pairs that end on even and on odd symbols.
    std::array<float, 2> m_contrast {};
    unsigned m_parity = 0;
    unsigned m_sinceBit = 0;
    float m_strength = 0;
};

} // namespace koltar::rds
