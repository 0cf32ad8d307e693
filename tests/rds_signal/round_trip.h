#pragma once

// A path from bits through the modulator, a channel and the demodulator back to
// bits, and the count of what came back wrong.

#include "rds/signal/mpx_modulator.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace koltar::rds::trial {

std::vector<bool> randomBits(std::size_t count, std::uint32_t seed);

// As many samples as the bits last; past their end the modulator is given zeros.
std::vector<std::int16_t> modulate(const std::vector<bool> &bits, const MpxSettings &settings);

// The mean square of the samples, full scale being 1.
double meanPower(std::span<const std::int16_t> samples);

// The signal to noise ratio of a channel: the mean power of the RDS data signal
// alone (the 57 kHz subcarrier with its sidebands, as the modulator makes it for
// these bits) against the power of white Gaussian noise over the whole MPX band,
// from 0 to half the sample rate.
double noisePowerFor(const std::vector<bool> &bits, const MpxSettings &settings, double snrDb);

// A stereo programme's difference signal: a tone at `level` of full scale on the 38 kHz
// subcarrier, which lies 19 kHz from the RDS data's. Saturates at full scale.
void addStereoTone(std::vector<std::int16_t> &samples, double level, double sampleRate);

// Both saturate at full scale.
void addNoise(std::vector<std::int16_t> &samples, double noisePower, std::uint32_t seed);
void amplify(std::vector<std::int16_t> &samples, double gain);

// The samples fed in chunks of the sizes given, in turn; all at once without any.
std::vector<bool> demodulate(std::span<const std::int16_t> samples, double sampleRate,
                             std::span<const std::size_t> chunkSizes = {});

struct BitErrors
{
    std::size_t compared = 0;
    std::size_t errors = 0;
    double rate() const { return compared == 0 ? 1.0 : double(errors) / double(compared); }
};

// Finds the sent bits in the received ones, whose first `settling` bits the
// receiver spends locking and which lag the sent ones by the filters' delays, and
// counts the errors from there to the end of the received bits.
BitErrors countBitErrors(const std::vector<bool> &sent, const std::vector<bool> &received, std::size_t settling);

} // namespace koltar::rds::trial
