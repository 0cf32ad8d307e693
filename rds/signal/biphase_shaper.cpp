#include "rds/signal/biphase_shaper.h"

#include "rds/signal/mpx_format.h"

#include <algorithm>
#include <cmath>

namespace koltar::rds {

namespace {

// The shaping runs at a small multiple of the symbol rate; a resampler then brings
// it to the MPX rate, which need not be a multiple of anything.
constexpr unsigned SamplesPerSymbol = 8;
constexpr double ShapingRate = SamplesPerSymbol * SymbolRate;
// Symbols either side of an impulse's peak that the filter keeps.
constexpr unsigned FilterSpan = 6;
// The filter's spectrum falls as a cosine to nothing at the symbol rate.
constexpr float Rolloff = 1.0f;

std::vector<float> shapingFilter()
{
    std::vector<float> taps(2 * SamplesPerSymbol * FilterSpan + 1);
    liquid_firdes_prototype(LIQUID_FIRFILT_RRC, SamplesPerSymbol, FilterSpan, Rolloff, 0.0f,
                            taps.data());
    return taps;
}

// The largest output the taps can give for any bits: at each phase of the output
// against the bit boundaries, every bit's two opposite impulses add their worst.
float worstPeak(const std::vector<float> &taps)
{
    const auto tap = [&taps](std::size_t index) { return index < taps.size() ? taps[index] : 0.0f; };
    float worst = 0;
    for (std::size_t phase = 0; phase < 2 * SamplesPerSymbol; ++phase) {
        float sum = 0;
        for (std::size_t first = phase; first < taps.size(); first += 2 * SamplesPerSymbol)
            sum += std::abs(tap(first) - tap(first + SamplesPerSymbol));
        worst = std::max(worst, sum);
    }
    return worst;
}

Interpolator makeInterpolator()
{
    std::vector<float> taps = shapingFilter();
    const float scale = 1.0f / worstPeak(taps);
    for (float &tap : taps)
        tap *= scale;
    return Interpolator(firinterp_rrrf_create(SamplesPerSymbol, taps.data(), static_cast<unsigned>(taps.size())));
}

} // namespace

BiphaseShaper::BiphaseShaper(double sampleRate)
    : m_interpolator(makeInterpolator()),
      // The shaped signal reaches an eighth of the shaping rate; its images lie
      // beyond seven eighths.
      m_resampler(resamp_rrrf_create(static_cast<float>(sampleRate / ShapingRate), 4, 0.25f, 70.0f, 64)),
      m_symbolSamples(SamplesPerSymbol)
{
}

void BiphaseShaper::shape(bool level, std::vector<float> &samples)
{
    const float first = level ? 1.0f : -1.0f;
    for (const float impulse : {first, -first}) {
        firinterp_rrrf_execute(m_interpolator.get(), impulse, m_symbolSamples.data());
        const std::size_t start = samples.size();
        samples.resize(start + resamp_rrrf_get_num_output(m_resampler.get(), SamplesPerSymbol));
        unsigned written = 0;
        resamp_rrrf_execute_block(m_resampler.get(), m_symbolSamples.data(), SamplesPerSymbol,
                                  samples.data() + start, &written);
        samples.resize(start + written);
    }
}

} // namespace koltar::rds
