#pragma once

// Differential coding of the data bits (IEC 62106:2015, section 4): a 1 inverts
// the level on air, a 0 keeps it.
// The receiver's reading is then the same whichever way up it locked to the
// subcarrier.

namespace koltar::rds {

class DifferentialEncoder
{
public:
    bool encode(bool dataBit)
    {
        m_level = m_level != dataBit;
        return m_level;
    }

private:
    bool m_level = false;
};

class DifferentialDecoder
{
public:
    bool decode(bool level)
    {
        const bool dataBit = level != m_previous;
        m_previous = level;
        return dataBit;
    }

private:
    bool m_previous = false;
};

} // namespace koltar::rds
