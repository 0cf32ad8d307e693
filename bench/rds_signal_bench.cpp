// The RDS demodulator at 171 kHz: seconds of MPX signal read per CPU second on one
// core, the modulator's the same way, and the bit error rate against white noise.
// The signal to noise ratio is the data signal's power against the noise's over the
// whole MPX band (see tests/rds_signal/round_trip.h).

#include "cpu_time.h"
#include "round_trip.h"

#include "rds/signal/mpx_demodulator.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace {

using namespace koltar::rds;

constexpr double SpeedSeconds = 60;
constexpr double ErrorRateSeconds = 60;

MpxSettings programme()
{
    MpxSettings settings;
    settings.toneLevel = 0.5;
    return settings;
}

} // namespace

int main()
{
    const std::vector<bool> bits = trial::randomBits(std::size_t(SpeedSeconds * BitRate), 1);
    double start = cpuSeconds();
    std::vector<std::int16_t> samples = trial::modulate(bits, programme());
    const double modulating = cpuSeconds() - start;
    trial::addNoise(samples, trial::noisePowerFor(bits, programme(), 10), 2);

    std::size_t received = 0;
    MpxDemodulator demodulator([&received](bool) { ++received; });
    start = cpuSeconds();
    demodulator.feed(samples);
    const double demodulating = cpuSeconds() - start;
    std::printf("%.0f s of MPX at %.0f Hz: modulated at %.0fx real time, demodulated at %.0fx (%zu bits)\n",
                SpeedSeconds, DefaultMpxRate, SpeedSeconds / modulating, SpeedSeconds / demodulating, received);

    const std::vector<bool> sent = trial::randomBits(std::size_t(ErrorRateSeconds * BitRate), 3);
    const std::vector<std::int16_t> clean = trial::modulate(sent, programme());
    for (const double snrDb : {10.0, 3.0, 0.0, -3.0, -6.0, -9.0, -12.0, -15.0}) {
        std::vector<std::int16_t> noisy = clean;
        trial::addNoise(noisy, trial::noisePowerFor(sent, programme(), snrDb), 4);
        const trial::BitErrors errors = trial::countBitErrors(sent, trial::demodulate(noisy, DefaultMpxRate), 150);
        std::printf("SNR %+5.1f dB (Eb/N0 %4.1f dB): %6zu errors in %zu bits, bit error rate %.1e\n", snrDb,
                    snrDb + 10 * std::log10(DefaultMpxRate / 2 / BitRate), errors.errors, errors.compared,
                    errors.rate());
    }
    return 0;
}
