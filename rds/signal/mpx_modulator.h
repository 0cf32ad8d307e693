#pragma once

// Data bits to a mono MPX signal, as an encoder's output feeds a transmitter: the
// 19 kHz pilot, the RDS data on its 57 kHz third harmonic, and a tone standing in
// for the programme. The bits are drawn as the samples need them, so the signal
// can run without end.

#include "rds/signal/mpx_format.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace koltar::rds {

// Levels are fractions of the sample's full scale, which stands for 100 %
// modulation (75 kHz deviation). The defaults add up to 14 %: nothing clips.
struct MpxSettings
{
    double sampleRate = DefaultMpxRate;
    double pilotLevel = 0.09;
    // The peak of the data signal, which no sequence of bits exceeds.
    double dataLevel = 0.05;
    double toneLevel = 0.0;
    double toneFrequency = 1000.0;
};

class MpxModulator
{
public:
    // The next data bit in transmission order, before differential coding.
    using BitSource = std::function<bool()>;

    // Throws std::invalid_argument for a rate below MinimumMpxRate.
    explicit MpxModulator(BitSource nextBit, const MpxSettings &settings = {});
    ~MpxModulator();
    MpxModulator(const MpxModulator &) = delete;
    MpxModulator &operator=(const MpxModulator &) = delete;

    // Fills `samples` with the signal's next stretch, saturating at full scale.
    void render(std::span<std::int16_t> samples);

private:
    struct Chain;
    std::unique_ptr<Chain> m_chain;
};

} // namespace koltar::rds
