#include "rds/signal/fm_demodulator.h"

#include "rds/signal/liquid_objects.h"

#include <complex>
#include <optional>

namespace koltar::rds {

namespace {

using Complex = std::complex<float>;

// 49 taps at three: flat to past 130 kHz, 60 dB down from 210 kHz, where what would fold
// onto the station's band begins.
constexpr unsigned DecimatorSpan = 8;
constexpr float StopbandAttenuation = 60.0f;

} // namespace

struct FmDemodulator::Chain
{
    Chain(double rate, unsigned factor)
        : iqRate(rate), decimation(factor),
          decimator(firdecim_crcf_create_kaiser(decimation, DecimatorSpan, StopbandAttenuation)),
          demodulator(freqdem_create(static_cast<float>(FmDeviation * decimation / iqRate)))
    {
        firdecim_crcf_set_scale(decimator.get(), 1.0f / float(decimation));
    }

    // Up by a quarter of the rate: each sample turned by a further quarter turn.
    Complex shifted(float i, float q)
    {
        const unsigned turn = quarter++ & 3;
        return turn == 0 ? Complex(i, q) : turn == 1 ? Complex(-q, i) : turn == 2 ? Complex(-i, -q) : Complex(q, -i);
    }

    void feed(std::span<const std::uint8_t> bytes, std::vector<float> &mpx)
    {
        const auto level = [](std::uint8_t byte) { return (float(byte) - 127.5f) / 127.5f; };
        for (const std::uint8_t byte : bytes) {
            if (!half) {
                half = byte;
                continue;
            }
            block[filled++] = shifted(level(*half), level(byte));
            half.reset();
            if (filled < decimation)
                continue;
            filled = 0;
            Complex decimated;
            firdecim_crcf_execute(decimator.get(), block.data(), &decimated);
            float sample = 0;
            freqdem_demodulate(demodulator.get(), decimated, &sample);
            mpx.push_back(sample);
        }
    }

    double iqRate;
    unsigned decimation;
    Decimator decimator;
    FrequencyDemodulator demodulator;
    std::vector<Complex> block = std::vector<Complex>(decimation);
    unsigned filled = 0;
    unsigned quarter = 0;
    std::optional<std::uint8_t> half;
};

FmDemodulator::FmDemodulator(double iqRate, unsigned decimation)
    : m_chain(std::make_unique<Chain>(iqRate, decimation))
{
}

FmDemodulator::~FmDemodulator() = default;

double FmDemodulator::mpxRate() const
{
    return m_chain->iqRate / m_chain->decimation;
}

double FmDemodulator::tuningOffset() const
{
    return m_chain->iqRate / 4;
}

void FmDemodulator::feed(std::span<const std::uint8_t> iq, std::vector<float> &mpx)
{
    mpx.reserve(mpx.size() + iq.size() / (2 * m_chain->decimation) + 1);
    m_chain->feed(iq, mpx);
}

void FmDemodulator::restart()
{
    m_chain->half.reset();
}

} // namespace koltar::rds
