#include "round_trip.h"

#include "rds/signal/mpx_demodulator.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <limits>
#include <random>

namespace koltar::rds::trial {

namespace {

// Offsets of the received bits against the sent ones tried, either way.
constexpr std::ptrdiff_t MaximumLag = 64;
// Bits the offset is chosen on.
constexpr std::ptrdiff_t LagWindow = 256;

std::int16_t saturated(double value)
{
    using Limits = std::numeric_limits<std::int16_t>;
    return static_cast<std::int16_t>(std::clamp<long>(std::lround(value), Limits::min(), Limits::max()));
}

std::size_t mismatches(const std::vector<bool> &sent, const std::vector<bool> &received, std::ptrdiff_t lag,
                       std::ptrdiff_t from, std::ptrdiff_t to, std::size_t *compared)
{
    std::size_t count = 0;
    *compared = 0;
    for (std::ptrdiff_t index = std::max(from, lag); index < to; ++index) {
        const std::ptrdiff_t sentIndex = index - lag;
        if (sentIndex >= std::ssize(sent))
            break;
        ++*compared;
        count += received[std::size_t(index)] != sent[std::size_t(sentIndex)];
    }
    return count;
}

} // namespace

std::vector<bool> randomBits(std::size_t count, std::uint32_t seed)
{
    std::mt19937 generator(seed);
    std::vector<bool> bits(count);
    for (std::size_t index = 0; index < count; ++index)
        bits[index] = generator() & 1;
    return bits;
}

std::vector<std::int16_t> modulate(const std::vector<bool> &bits, const MpxSettings &settings)
{
    std::size_t next = 0;
    MpxModulator modulator([&] { return next < bits.size() ? bool(bits[next++]) : false; }, settings);
    std::vector<std::int16_t> samples(std::size_t(double(bits.size()) / BitRate * settings.sampleRate));
    modulator.render(samples);
    return samples;
}

double meanPower(std::span<const std::int16_t> samples)
{
    double sum = 0;
    for (const std::int16_t sample : samples)
        sum += double(sample) * sample;
    return sum / double(samples.size()) / (32767.0 * 32767.0);
}

double noisePowerFor(const std::vector<bool> &bits, const MpxSettings &settings, double snrDb)
{
    MpxSettings dataAlone = settings;
    dataAlone.pilotLevel = 0;
    dataAlone.toneLevel = 0;
    return meanPower(modulate(bits, dataAlone)) / std::pow(10.0, snrDb / 10);
}

void addNoise(std::vector<std::int16_t> &samples, double noisePower, std::uint32_t seed)
{
    std::mt19937 generator(seed);
    std::normal_distribution<double> noise(0.0, std::sqrt(noisePower) * 32767.0);
    for (std::int16_t &sample : samples)
        sample = saturated(sample + noise(generator));
}

void addStereoTone(std::vector<std::int16_t> &samples, double level, double sampleRate)
{
    constexpr double tone = 1700;
    constexpr double stereoSubcarrier = 38000;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = double(i) / sampleRate;
        const double difference = level * std::sin(2 * std::numbers::pi * tone * t);
        samples[i] = saturated(samples[i] + 32767.0 * difference * std::sin(2 * std::numbers::pi * stereoSubcarrier * t));
    }
}

void amplify(std::vector<std::int16_t> &samples, double gain)
{
    for (std::int16_t &sample : samples)
        sample = saturated(sample * gain);
}

std::vector<bool> demodulate(std::span<const std::int16_t> samples, double sampleRate,
                             std::span<const std::size_t> chunkSizes)
{
    std::vector<bool> bits;
    MpxDemodulator demodulator([&bits](bool bit) { bits.push_back(bit); }, sampleRate);
    if (chunkSizes.empty()) {
        demodulator.feed(samples);
        return bits;
    }
    for (std::size_t chunk = 0; !samples.empty(); ++chunk) {
        const std::size_t size = std::min(samples.size(), chunkSizes[chunk % chunkSizes.size()]);
        demodulator.feed(samples.first(size));
        samples = samples.subspan(size);
    }
    return bits;
}

BitErrors countBitErrors(const std::vector<bool> &sent, const std::vector<bool> &received, std::size_t settling)
{
    const auto from = std::ptrdiff_t(settling);
    const std::ptrdiff_t windowEnd = std::min(from + LagWindow, std::ssize(received));
    std::ptrdiff_t bestLag = 0;
    std::size_t fewest = std::numeric_limits<std::size_t>::max();
    for (std::ptrdiff_t lag = -MaximumLag; lag <= MaximumLag; ++lag) {
        std::size_t compared = 0;
        const std::size_t count = mismatches(sent, received, lag, from, windowEnd, &compared);
        if (compared > 0 && count < fewest) {
            fewest = count;
            bestLag = lag;
        }
    }
    BitErrors errors;
    errors.errors = mismatches(sent, received, bestLag, from, std::ssize(received), &errors.compared);
    return errors;
}

} // namespace koltar::rds::trial
