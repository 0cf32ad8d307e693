#include "round_trip.h"

#include "rds/signal/mpx_demodulator.h"
#include "support/case_name.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <stdexcept>

namespace {

using namespace koltar::rds;

constexpr double Seconds = 3.0;
// The loops lock within a twentieth of a second.
constexpr std::size_t Settling = 60;

struct Channel
{
    const char *name = "";
    MpxSettings settings {};
    double receiverRate = DefaultMpxRate;
    std::optional<double> snrDb {};
    double gain = 1.0;
    double maximumErrorRate = 0.0;
};

MpxSettings withTone(double level)
{
    MpxSettings settings {};
    settings.toneLevel = level;
    return settings;
}

MpxSettings atRate(double rate)
{
    MpxSettings settings {};
    settings.sampleRate = rate;
    return settings;
}

MpxSettings withDataLevel(double level)
{
    MpxSettings settings;
    settings.dataLevel = level;
    return settings;
}

MpxSettings withoutPilot()
{
    MpxSettings settings {};
    settings.pilotLevel = 0;
    return settings;
}

MpxSettings everythingAgainst()
{
    MpxSettings settings = withTone(0.6);
    settings.pilotLevel = 0;
    settings.sampleRate = DefaultMpxRate * (1 - 1e-4);
    return settings;
}

// A group of 104 bits survives a burst of up to 5 wrong bits a block; at 1e-3 a
// bit, more than 99 % of groups need no more than that.
constexpr double GroupsSurvive = 1e-3;

const Channel channels[] = {
    {.name = "Clean"},
    {.name = "TestTone", .settings = withTone(0.8)},
    {.name = "Noise10dB", .snrDb = 10.0, .maximumErrorRate = GroupsSurvive},
    {.name = "Noise3dB", .snrDb = 3.0, .maximumErrorRate = GroupsSurvive},
    {.name = "Noise0dB", .snrDb = 0.0, .maximumErrorRate = GroupsSurvive},
    {.name = "TransmitterClockFast", .settings = atRate(DefaultMpxRate * (1 + 1e-4))},
    {.name = "TransmitterClockSlow", .settings = atRate(DefaultMpxRate * (1 - 1e-4))},
    // Driven three times too hard, a tone included: an eighth of the samples clip.
    {.name = "Clipping", .settings = withTone(0.3), .gain = 3.0},
    {.name = "NoPilot", .settings = withoutPilot()},
    {.name = "WeakData", .settings = withDataLevel(0.005)},
    {.name = "StrongData", .settings = withDataLevel(0.5)},
    {.name = "LowestRate", .settings = atRate(MinimumMpxRate), .receiverRate = MinimumMpxRate},
    {.name = "Rate192k", .settings = atRate(192000), .receiverRate = 192000},
    {.name = "SlowClockToneNoPilotNoise0dB", .settings = everythingAgainst(), .snrDb = 0.0,
     .maximumErrorRate = GroupsSurvive},
};

class MpxRoundTrip : public ::testing::TestWithParam<Channel>
{
};

TEST_P(MpxRoundTrip, BitsComeBack)
{
    const Channel &channel = GetParam();
    const std::vector<bool> sent = trial::randomBits(std::size_t(Seconds * BitRate), 7);
    std::vector<std::int16_t> samples = trial::modulate(sent, channel.settings);
    if (channel.snrDb)
        trial::addNoise(samples, trial::noisePowerFor(sent, channel.settings, *channel.snrDb), 11);
    trial::amplify(samples, channel.gain);
    if (channel.gain > 1) {
        const auto clipped = std::count_if(samples.begin(), samples.end(),
                                           [](std::int16_t sample) { return sample == 32767 || sample == -32768; });
        EXPECT_GT(double(clipped), 0.1 * double(samples.size()));
    }

    const std::vector<bool> received = trial::demodulate(samples, channel.receiverRate);
    const trial::BitErrors errors = trial::countBitErrors(sent, received, Settling);
    std::printf("%s: %zu errors in %zu bits\n", channel.name, errors.errors, errors.compared);
    // Only the settling and the filters' delay may go missing.
    EXPECT_GT(errors.compared, sent.size() - Settling - 20);
    EXPECT_LE(errors.rate(), channel.maximumErrorRate);
}

INSTANTIATE_TEST_SUITE_P(Channels, MpxRoundTrip, ::testing::ValuesIn(channels), caseName);

class MpxRoundTripChunks : public ::testing::Test
{
protected:
    const std::vector<bool> sent = trial::randomBits(std::size_t(BitRate), 3);
    const std::vector<std::int16_t> samples = trial::modulate(sent, withTone(0.5));
};

TEST_F(MpxRoundTripChunks, AnyCutGivesTheSameBits)
{
    const std::vector<bool> whole = trial::demodulate(samples, DefaultMpxRate);
    ASSERT_EQ(trial::countBitErrors(sent, whole, Settling).errors, 0u);
    const std::vector<std::size_t> cuts[] = {{1}, {7, 1, 4095, 4097, 13}, {9001}};
    for (const std::vector<std::size_t> &sizes : cuts)
        EXPECT_EQ(trial::demodulate(samples, DefaultMpxRate, sizes), whole) << "first chunk " << sizes.front();
}

TEST_F(MpxRoundTripChunks, FloatSamplesGiveTheSameBits)
{
    std::vector<float> scaled(samples.size());
    std::transform(samples.begin(), samples.end(), scaled.begin(), [](std::int16_t sample) { return sample / 32768.0f; });
    std::vector<bool> fromFloats;
    MpxDemodulator demodulator([&fromFloats](bool bit) { fromFloats.push_back(bit); });
    demodulator.feed(std::span<const float>(scaled));
    EXPECT_EQ(fromFloats, trial::demodulate(samples, DefaultMpxRate));
}

TEST(MpxRates, BelowTheMinimumAreRefused)
{
    EXPECT_THROW(MpxDemodulator([](bool) {}, 96000), std::invalid_argument);
    EXPECT_THROW(MpxModulator([] { return false; }, atRate(96000)), std::invalid_argument);
    EXPECT_THROW(MpxDemodulator([](bool) {}, std::nan("")), std::invalid_argument);
}

} // namespace
