#include "round_trip.h"

#include "rds/signal/mpx_modulator.h"
#include "support/case_name.h"

#include <gtest/gtest.h>

#include <liquid/liquid.h>

#include <cmath>
#include <complex>
#include <numbers>

namespace {

using namespace koltar::rds;

constexpr double FullScale = 32767;

int peakOf(const std::vector<std::int16_t> &samples)
{
    int peak = 0;
    for (const std::int16_t sample : samples)
        peak = std::max(peak, std::abs(int(sample)));
    return peak;
}

MpxSettings dataAlone()
{
    MpxSettings settings;
    settings.pilotLevel = 0;
    return settings;
}

MpxSettings pilotAlone()
{
    MpxSettings settings;
    settings.dataLevel = 0;
    return settings;
}

struct Levels
{
    const char *name = "";
    MpxSettings settings {};
    double lowestPeak = 0;
    double highestPeak = 0;
};

const Levels levels[] = {
    // The data level is a ceiling that random bits come near.
    {"DataAlone", dataAlone(), 0.8 * 0.05, 0.05},
    // Nine samples a period miss the crest by up to 20 degrees.
    {"PilotAlone", pilotAlone(), 0.93 * 0.09, 0.09},
    {"Defaults", {}, 0.09, 0.09 + 0.05},
};

class MpxModulatorLevels : public ::testing::TestWithParam<Levels>
{
};

TEST_P(MpxModulatorLevels, PeakAsSet)
{
    const Levels &expected = GetParam();
    const int peak = peakOf(trial::modulate(trial::randomBits(2400, 21), expected.settings));
    // One step either way for the rounding to whole samples.
    EXPECT_GE(peak, expected.lowestPeak * FullScale - 1);
    EXPECT_LE(peak, expected.highestPeak * FullScale + 1);
}

INSTANTIATE_TEST_SUITE_P(Signals, MpxModulatorLevels, ::testing::ValuesIn(levels), caseName);

// The power spectral density of the data signal alone, in dB, from -fs/2 to fs/2.
class MpxModulatorSpectrum : public ::testing::Test
{
protected:
    static constexpr unsigned Bins = 4096;

    MpxModulatorSpectrum()
    {
        const std::vector<std::int16_t> samples = trial::modulate(trial::randomBits(6000, 8), dataAlone());
        std::vector<float> values(samples.begin(), samples.end());
        spgramf spectrum = spgramf_create_default(Bins);
        spgramf_write(spectrum, values.data(), values.size());
        spgramf_get_psd(spectrum, density.data());
        spgramf_destroy(spectrum);
    }

    static double frequencyOf(unsigned bin) { return (double(bin) / Bins - 0.5) * DefaultMpxRate; }
    float densityAt(double frequency) const
    {
        return density[unsigned(std::lround((frequency / DefaultMpxRate + 0.5) * Bins))];
    }

    std::vector<float> density = std::vector<float>(Bins);
};

TEST_F(MpxModulatorSpectrum, DataStaysWithin2400HzOfTheSubcarrier)
{
    double inside = 0;
    double total = 0;
    for (unsigned bin = 0; bin < Bins; ++bin) {
        const double power = std::pow(10.0, density[bin] / 10);
        total += power;
        if (std::abs(std::abs(frequencyOf(bin)) - SubcarrierFrequency) <= 2500)
            inside += power;
    }
    EXPECT_LT(10 * std::log10(1 - inside / total), -40);
}

TEST_F(MpxModulatorSpectrum, BiphaseLeavesTheSubcarrierItselfFree)
{
    // Biphase puts the data's power a bit rate either side and none on the carrier,
    // where a receiver without RDS hears it.
    EXPECT_LT(densityAt(SubcarrierFrequency), densityAt(SubcarrierFrequency + BitRate) - 15);
    EXPECT_LT(densityAt(SubcarrierFrequency), densityAt(SubcarrierFrequency - BitRate) - 15);
}

TEST(MpxModulatorPhase, SubcarrierIsThePilotsThirdHarmonicInPhase)
{
    // The same bits with the pilot alone and with the data alone: one oscillator
    // drives both.
    const std::vector<bool> bits = trial::randomBits(2400, 4);
    const std::vector<std::int16_t> pilot = trial::modulate(bits, pilotAlone());
    const std::vector<std::int16_t> data = trial::modulate(bits, dataAlone());
    const double step = 2 * std::numbers::pi * PilotFrequency / DefaultMpxRate;
    const std::complex<double> j(0, 1);

    // sin(θ0 + step n) against exp(-j step n) sums to exp(jθ0) N / 2j.
    std::complex<double> pilotSum;
    for (std::size_t n = 0; n < pilot.size(); ++n)
        pilotSum += double(pilot[n]) * std::exp(-j * step * double(n));
    const double startPhase = std::arg(j * pilotSum);

    // The data is a(t) sin(3θ), its square a²/2 (1 - cos 6θ): against exp(-j 6θ) it
    // sums to a negative real number. A subcarrier off in phase or frequency turns it.
    std::complex<double> dataSum;
    for (std::size_t n = 0; n < data.size(); ++n)
        dataSum += double(data[n]) * data[n] * std::exp(-j * 6.0 * (startPhase + step * double(n)));
    EXPECT_NEAR(std::remainder(std::arg(dataSum) - std::numbers::pi, 2 * std::numbers::pi), 0.0, 0.05);
}

TEST(MpxModulatorStream, DrawsBitsAsTheSamplesNeedThem)
{
    const std::vector<bool> bits = trial::randomBits(1000, 6);
    std::size_t drawn = 0;
    MpxModulator modulator([&] { return bool(bits[drawn++ % bits.size()]); });
    std::vector<std::int16_t> pieces;
    for (const std::size_t size : {1, 143, 144, 7, 10000, 30001}) {
        std::vector<std::int16_t> piece(size);
        modulator.render(piece);
        pieces.insert(pieces.end(), piece.begin(), piece.end());
        // 144 samples a bit, and the shaping filter's delay ahead.
        EXPECT_LE(double(drawn), double(pieces.size()) / 144 + 8);
    }
    std::vector<std::int16_t> whole(pieces.size());
    std::size_t next = 0;
    MpxModulator([&] { return bool(bits[next++ % bits.size()]); }).render(whole);
    EXPECT_EQ(pieces, whole);
}

} // namespace
