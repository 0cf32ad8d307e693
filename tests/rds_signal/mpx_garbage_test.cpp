#include "round_trip.h"

#include "rds/signal/mpx_demodulator.h"
#include "support/case_name.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace {

using namespace koltar::rds;

constexpr double GarbageSeconds = 2.0;
constexpr std::size_t GarbageLength = std::size_t(GarbageSeconds * DefaultMpxRate);

std::vector<std::int16_t> silence()
{
    return std::vector<std::int16_t>(GarbageLength);
}

std::vector<std::int16_t> fullScaleNoise()
{
    std::mt19937 generator(1);
    std::uniform_int_distribution<int> sample(-32768, 32767);
    std::vector<std::int16_t> samples(GarbageLength);
    for (std::int16_t &value : samples)
        value = static_cast<std::int16_t>(sample(generator));
    return samples;
}

std::vector<std::int16_t> loneTone(double frequency)
{
    MpxSettings settings;
    settings.pilotLevel = 0;
    settings.dataLevel = 0;
    settings.toneLevel = 0.9;
    settings.toneFrequency = frequency;
    MpxModulator modulator([] { return false; }, settings);
    std::vector<std::int16_t> samples(GarbageLength);
    modulator.render(samples);
    return samples;
}

struct Garbage
{
    const char *name = "";
    std::function<std::vector<std::int16_t>()> make;
};

const Garbage garbage[] = {
    {"Silence", silence},
    {"FullScaleNoise", fullScaleNoise},
    {"UnmodulatedSubcarrier", [] { return loneTone(SubcarrierFrequency); }},
    {"PilotAlone", [] { return loneTone(PilotFrequency); }},
    {"Tone1kHz", [] { return loneTone(1000); }},
};

class MpxGarbage : public ::testing::TestWithParam<Garbage>
{
protected:
    std::vector<bool> received;
    MpxDemodulator demodulator {[this](bool bit) { received.push_back(bit); }};
};

TEST_P(MpxGarbage, GivesNoMoreBitsThanTheBitRateAndLetsASignalThrough)
{
    demodulator.feed(GetParam().make());
    EXPECT_LE(double(received.size()), GarbageSeconds * FastestBitRate + 1);

    const std::size_t afterGarbage = received.size();
    const std::vector<bool> sent = trial::randomBits(std::size_t(2 * BitRate), 5);
    demodulator.feed(trial::modulate(sent, {}));
    const std::vector<bool> signalBits(received.begin() + std::ptrdiff_t(afterGarbage), received.end());
    // Locked again within a tenth of a second.
    constexpr std::size_t settling = 120;
    const trial::BitErrors errors = trial::countBitErrors(sent, signalBits, settling);
    EXPECT_GT(errors.compared, sent.size() - settling - 20);
    EXPECT_EQ(errors.errors, 0u);
}

INSTANTIATE_TEST_SUITE_P(Inputs, MpxGarbage, ::testing::ValuesIn(garbage), caseName);

} // namespace
