#pragma once

// The frequencies of RDS on an FM multiplex signal (IEC 62106:2015, section 4:
// the subcarrier, its tie to the pilot, the bit rate and the biphase coding).

#include <stdexcept>

namespace koltar::rds {

constexpr double BitRate = 1187.5;
constexpr double PilotFrequency = 19000.0;
// The subcarrier is the pilot's third harmonic; a bit lasts 48 of its periods
// (57 kHz / 48 = 1187.5 bit/s).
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

// The most an FM receiver program gives; above it the decimator's filters would grow without
// need, and a file's header that declares more is no receiver's.
constexpr double MaximumMpxRate = 2e6;

// Whether the demodulator and the modulator take `sampleRate`; never a NaN.
constexpr bool isUsableMpxRate(double sampleRate)
{
    return sampleRate >= MinimumMpxRate && sampleRate <= MaximumMpxRate;
}

inline double checkedMpxRate(double sampleRate)
{
    if (!isUsableMpxRate(sampleRate))
        throw std::invalid_argument("MPX sample rate outside 128 kHz to 2 MHz");
    return sampleRate;
}

} // namespace koltar::rds
