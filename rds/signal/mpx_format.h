#pragma once

// The frequencies of RDS on an FM multiplex signal.

#include <stdexcept>

namespace koltar::rds {

constexpr double BitRate = 1187.5;
constexpr double PilotFrequency = 19000.0;
// The subcarrier is the pilot's third harmonic; a bit lasts 48 of its periods.
constexpr double SubcarrierFrequency = 3 * PilotFrequency;
// As a receiver may see it: the transmitter's 57 kHz may be 105 ppm fast and the
// receiver's sample clock 100 ppm slow; 300 ppm covers both with room.
constexpr double FastestBitRate = BitRate * (1 + 300e-6);
// Biphase coding sends each bit as two opposite halves.
constexpr double SymbolRate = 2 * BitRate;

// 144 samples a bit.
constexpr double DefaultMpxRate = 171000.0;
// The data reaches 59.4 kHz, which must stay well below half the rate.
constexpr double MinimumMpxRate = 128000.0;

inline double checkedMpxRate(double sampleRate)
{
    if (!(sampleRate >= MinimumMpxRate))
        throw std::invalid_argument("MPX sample rate below 128 kHz");
    return sampleRate;
}

} // namespace koltar::rds
