#include "rds/signal/mpx_modulator.h"

#include "rds/signal/biphase_shaper.h"
#include "rds/signal/differential_code.h"
#include "rds/signal/liquid_objects.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace koltar::rds {

namespace {

Oscillator makeOscillator(double frequency, double sampleRate)
{
    // Sines computed, not looked up: a table's spurs of the pilot would land in the
    // programme's band.
    Oscillator oscillator(nco_crcf_create(LIQUID_VCO));
    nco_crcf_set_frequency(oscillator.get(), static_cast<float>(2 * std::numbers::pi * frequency / sampleRate));
    return oscillator;
}

} // namespace

struct MpxModulator::Chain
{
    Chain(BitSource source, const MpxSettings &settings)
        : nextBit(std::move(source)),
          levels(settings),
          shaper(checkedMpxRate(settings.sampleRate)),
          pilot(makeOscillator(PilotFrequency, settings.sampleRate)),
          tone(makeOscillator(settings.toneFrequency, settings.sampleRate))
    {
    }

    float nextData()
    {
        if (next == data.size()) {
            data.clear();
            next = 0;
            while (data.empty())
                shaper.shape(encoder.encode(nextBit()), data);
        }
        return data[next++];
    }

    BitSource nextBit;
    MpxSettings levels;
    DifferentialEncoder encoder;
    BiphaseShaper shaper;
    std::vector<float> data;
    std::size_t next = 0;
    Oscillator pilot;
    Oscillator tone;
};

MpxModulator::MpxModulator(BitSource nextBit, const MpxSettings &settings)
    : m_chain(std::make_unique<Chain>(std::move(nextBit), settings))
{
}

MpxModulator::~MpxModulator() = default;

void MpxModulator::render(std::span<std::int16_t> samples)
{
    Chain &chain = *m_chain;
    const MpxSettings &levels = chain.levels;
    for (std::int16_t &sample : samples) {
        std::complex<float> pilot;
        nco_crcf_cexpf(chain.pilot.get(), &pilot);
        nco_crcf_step(chain.pilot.get());
        // The subcarrier from the pilot's own phase, tripled: locked to it for good,
        // crossing zero upwards whenever the pilot does.
        const std::complex<float> subcarrier = pilot * pilot * pilot;
        const double value = levels.pilotLevel * pilot.imag()
            + levels.dataLevel * chain.nextData() * subcarrier.imag()
            + levels.toneLevel * nco_crcf_sin(chain.tone.get());
        nco_crcf_step(chain.tone.get());
        using Limits = std::numeric_limits<std::int16_t>;
        sample = static_cast<std::int16_t>(
            std::clamp<long>(std::lround(value * Limits::max()), Limits::min(), Limits::max()));
    }
}

} // namespace koltar::rds
