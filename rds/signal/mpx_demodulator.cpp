#include "rds/signal/mpx_demodulator.h"

#include "rds/signal/biphase_decoder.h"
#include "rds/signal/bit_rate_ceiling.h"
#include "rds/signal/differential_code.h"
#include "rds/signal/liquid_objects.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <optional>
#include <vector>

namespace koltar::rds {

namespace {

using Complex = std::complex<float>;

// Work in pieces of this many input samples, whatever the caller's chunks.
constexpr std::size_t PieceSize = 4096;

// Baseband runs at four samples a half-bit symbol.
constexpr unsigned SamplesPerSymbol = 4;
constexpr double BasebandRate = SamplesPerSymbol * SymbolRate;
// The matched filter: the transmitter's root-raised-cosine, 100 % rolloff.
constexpr unsigned MatchedFilterSpan = 4;
constexpr float MatchedFilterRolloff = 1.0f;
constexpr unsigned FilterBankSize = 32;

// Down to baseband in two steps: a decimator by a whole factor to at least 19 kHz,
// its filter ending well before what would fold onto the data's 2.4 kHz, then a
// resampler to the baseband rate that keeps up to 3.8 kHz.
constexpr unsigned DecimatorSpan = 8;
constexpr unsigned ResamplerSpan = 12;
constexpr double ResamplerCutoff = 3800.0;
constexpr float StopbandAttenuation = 60.0f;
// Silence after the end: the filters' delay and some 14 bits.
constexpr double FinishSeconds = 0.015;

// Loop bandwidths, per baseband sample for the level and the timing and per symbol for
// the carrier: wide enough to lock within a twentieth of a second and to follow a
// clock 500 ppm off (28.5 Hz on the carrier), narrow enough that noise near the
// threshold barely moves them: each halving of the carrier's and the timing's from
// 0.02 and 0.01 read a tenth more groups at -15 dB, and a few percent fewer with the
// clock 500 ppm off.
constexpr float LevelBandwidth = 0.005f;
constexpr float TimingBandwidth = 0.005f;
constexpr float CarrierBandwidth = 0.003f;
// The subcarrier may be 6 Hz off and the sample clock 100 ppm (6 Hz more). The
// carrier loop looks no further than this: on noise it would wander off to where it
// never comes back from.
constexpr double CarrierCapture = 20.0;
constexpr float MaximumCarrierStep = float(2 * std::numbers::pi * CarrierCapture / SymbolRate);

// The level control's gain stays within what any MPX signal can need: a weak
// subcarrier at half a percent of full scale, a full-scale noise. Left free, it
// would climb without bound on silence and then take seconds to come back.
constexpr float MinimumGain = 1.0f;
constexpr float MaximumGain = 2000.0f;
// About the gain of the default level, so that a usual signal locks at once.
constexpr float InitialGain = 60.0f;

unsigned decimationFor(double sampleRate)
{
    return static_cast<unsigned>(sampleRate / (2 * BasebandRate));
}

} // namespace

struct MpxDemodulator::Chain
{
    Chain(SoftBitSink bitSink, double sampleRate)
        : sink(std::move(bitSink)),
          sampleRate(sampleRate),
          decimation(decimationFor(checkedMpxRate(sampleRate))),
          subcarrier(nco_crcf_create(LIQUID_NCO)),
          decimator(firdecim_crcf_create_kaiser(decimation, DecimatorSpan, StopbandAttenuation)),
          toBaseband(resamp_crcf_create(static_cast<float>(BasebandRate * decimation / sampleRate), ResamplerSpan,
                                        static_cast<float>(ResamplerCutoff * decimation / sampleRate),
                                        StopbandAttenuation, FilterBankSize)),
          level(agc_crcf_create()),
          timing(symsync_crcf_create_rnyquist(LIQUID_FIRFILT_RRC, SamplesPerSymbol, MatchedFilterSpan,
                                              MatchedFilterRolloff, FilterBankSize)),
          carrier(nco_crcf_create(LIQUID_NCO)),
          ceiling(sampleRate),
          mixed(PieceSize + decimation),
          decimated(mixed.size() / decimation + 1),
          // The resampler lowers the rate: never more out than in, and one.
          baseband(decimated.size() + 1),
          symbols(baseband.size())
    {
        nco_crcf_set_frequency(subcarrier.get(),
                               static_cast<float>(2 * std::numbers::pi * SubcarrierFrequency / sampleRate));
        firdecim_crcf_set_scale(decimator.get(), 1.0f / float(decimation));
        agc_crcf_set_bandwidth(level.get(), LevelBandwidth);
        agc_crcf_set_gain(level.get(), InitialGain);
        symsync_crcf_set_lf_bw(timing.get(), TimingBandwidth);
        symsync_crcf_set_output_rate(timing.get(), 1);
        nco_crcf_pll_set_bandwidth(carrier.get(), CarrierBandwidth);
    }

    void demodulate(std::span<const float> piece)
    {
        ceiling.addSamples(piece.size());
        // The decimator takes whole blocks; what is left of one waits for the next piece.
        const std::span<Complex> fresh = std::span(mixed).subspan(waiting, piece.size());
        std::transform(piece.begin(), piece.end(), fresh.begin(), [](float x) { return Complex(x); });
        nco_crcf_mix_block_down(subcarrier.get(), fresh.data(), fresh.data(), static_cast<unsigned>(fresh.size()));
        const std::size_t available = waiting + fresh.size();
        const std::size_t blocks = available / decimation;
        firdecim_crcf_execute_block(decimator.get(), mixed.data(), static_cast<unsigned>(blocks), decimated.data());
        waiting = available - blocks * decimation;
        std::copy_n(mixed.begin() + static_cast<std::ptrdiff_t>(blocks * decimation), waiting, mixed.begin());

        unsigned basebandCount = 0;
        resamp_crcf_execute_block(toBaseband.get(), decimated.data(), static_cast<unsigned>(blocks),
                                  baseband.data(), &basebandCount);
        for (Complex &sample : std::span(baseband).first(basebandCount)) {
            agc_crcf_execute(level.get(), sample, &sample);
            const float gain = agc_crcf_get_gain(level.get());
            agc_crcf_set_gain(level.get(), std::clamp(gain, MinimumGain, MaximumGain));
        }
        unsigned symbolCount = 0;
        symsync_crcf_execute(timing.get(), baseband.data(), basebandCount, symbols.data(), &symbolCount);
        for (const Complex symbol : std::span(symbols).first(symbolCount))
            decide(symbol);
    }

    void decide(Complex symbol)
    {
        Complex aligned;
        nco_crcf_mix_down(carrier.get(), symbol, &aligned);
        // Either sign of the symbol is data; what is left off the real axis is the
        // carrier's phase error.
        nco_crcf_pll_step(carrier.get(), std::arg(aligned.real() < 0 ? -aligned : aligned));
        const float step = nco_crcf_get_frequency(carrier.get());
        nco_crcf_set_frequency(carrier.get(), std::clamp(step, -MaximumCarrierStep, MaximumCarrierStep));
        nco_crcf_step(carrier.get());
        if (const std::optional<bool> level = biphase.push(aligned.real())) {
            const bool bit = differential.decode(*level);
            const float strength = biphase.strength();
            const float confidence = std::min(strength, previousStrength);
            previousStrength = strength;
            if (ceiling.admit())
                sink(bit, confidence);
        }
    }

    SoftBitSink sink;
    double sampleRate;
    unsigned decimation;
    Oscillator subcarrier;
    Decimator decimator;
    ComplexResampler toBaseband;
    Agc level;
    SymbolSync timing;
    Oscillator carrier;
    BiphaseDecoder biphase;
    DifferentialDecoder differential;
    float previousStrength = 0;
    BitRateCeiling ceiling;
    std::vector<Complex> mixed;
    std::size_t waiting = 0;
    std::vector<Complex> decimated;
    std::vector<Complex> baseband;
    std::vector<Complex> symbols;
    std::vector<float> converted;
};

MpxDemodulator::MpxDemodulator(BitSink sink, double sampleRate)
    : MpxDemodulator(SoftBitSink([sink = std::move(sink)](bool bit, float) { sink(bit); }), sampleRate)
{
}

MpxDemodulator::MpxDemodulator(SoftBitSink sink, double sampleRate)
    : m_chain(std::make_unique<Chain>(std::move(sink), sampleRate))
{
}

MpxDemodulator::~MpxDemodulator() = default;

void MpxDemodulator::feed(std::span<const float> samples)
{
    while (!samples.empty()) {
        const std::size_t size = std::min(samples.size(), PieceSize);
        m_chain->demodulate(samples.first(size));
        samples = samples.subspan(size);
    }
}

void MpxDemodulator::finish()
{
    // The filters hold a few bits; fewer than a block of silence follows them, so
    // what it reads can complete no block of its own.
    const std::vector<float> silence(std::size_t(FinishSeconds * m_chain->sampleRate));
    feed(silence);
}

void MpxDemodulator::feed(std::span<const std::int16_t> samples)
{
    std::vector<float> &converted = m_chain->converted;
    while (!samples.empty()) {
        const std::size_t size = std::min(samples.size(), PieceSize);
        converted.resize(size);
        std::transform(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(size), converted.begin(),
                       [](std::int16_t sample) { return sample / 32768.0f; });
        m_chain->demodulate(converted);
        samples = samples.subspan(size);
    }
}

} // namespace koltar::rds
