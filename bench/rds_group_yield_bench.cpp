// Groups decoded of groups sent, by our demodulator with BlockSync and by GNU Radio's
// gr-rds on the same recordings, against white noise; and how fast each reads MPX at
// 171 kHz, in seconds of signal per CPU second. The signal to noise ratio is the data
// signal's power against the noise's over the whole MPX band (see
// tests/rds_signal/round_trip.h); a 1 kHz tone at half full scale stands for the
// programme.

#include "cpu_time.h"
#include "cross_check.h"
#include "round_trip.h"

#include "rds/signal/mpx_demodulator.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <string>
#include <vector>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>

namespace {

using namespace koltar::rds;
using namespace koltar::rds::crosscheck;

// Some 600 groups, 53 s on the air, a recording.
constexpr int Cycles = 36;
// gr-rds does not always read a recording the same way: GNU Radio's threads cut the
// signal into other pieces from run to run.
constexpr int GrRdsRuns = 3;
constexpr int SpeedRuns = 3;

double childrenCpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval &time) { return double(time.tv_sec) + double(time.tv_usec) * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double shareOf(qsizetype part, qsizetype whole)
{
    return whole == 0 ? 0.0 : double(part) / double(whole);
}

MpxSettings programme()
{
    MpxSettings settings;
    settings.toneLevel = 0.5;
    return settings;
}

struct Channel {
    std::string name;
    MpxSettings settings;
    std::optional<double> snrDb;
    double gain = 1.0;
};

std::vector<Channel> channels()
{
    std::vector<Channel> all;
    for (const double snrDb : {10.0, 3.0, 0.0, -6.0, -12.0, -15.0, -18.0})
        all.push_back({QStringLiteral("%1 dB").arg(snrDb, 0, 'f', 0).toStdString(), programme(), snrDb});
    // The transmitter's sample clock off, which moves the subcarrier by 28.5 Hz.
    for (const double ppm : {500.0, -500.0}) {
        MpxSettings settings = programme();
        settings.sampleRate = DefaultMpxRate * (1 + ppm * 1e-6);
        all.push_back({QStringLiteral("clock %1 ppm -12 dB").arg(ppm, 0, 'f', 0).toStdString(), settings, -12.0});
    }
    // Driven three times too hard, noise and all: an eighth of the samples or more clip.
    MpxSettings loud = programme();
    loud.toneLevel = 0.3;
    all.push_back({"clipping x3 0 dB", loud, 0.0, 3.0});
    return all;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // --ours: our receiver alone, for a quick look.
    const bool oursOnly = app.arguments().contains(QStringLiteral("--ours"));
    QTemporaryDir folder;
    if (!folder.isValid())
        return 1;
    const QString recording = folder.filePath(QStringLiteral("mpx.s16"));
    const QList<Group> groups = stationCycles(Cycles);

    std::printf("Groups decoded of groups sent, and the share of groups received that were never sent\n"
                "(gr-rds: lowest and highest of %d runs; each channel on two noise seeds)\n", GrRdsRuns);
    std::printf("%-22s %6s %8s %11s %17s %11s\n", "channel", "groups", "ours", "never sent", "gr-rds", "never sent");
    double grRdsCpu = 0;
    double grRdsSeconds = 0;
    for (const Channel &channel : channels()) {
        for (const std::uint32_t seed : {23u, 24u}) {
            Transmission transmission = transmit(groups, channel.settings, channel.snrDb, seed);
            trial::amplify(transmission.samples, channel.gain);
            if (!writeRecording(recording, transmission.samples))
                return 1;
            const QList<Group> received = decodeWithLibrary(transmission.samples, DefaultMpxRate);
            const Yield ours = yieldOf(transmission, received);

            double lowest = 1;
            double highest = 0;
            double theirStrays = 0;
            for (int run = 0; run < (oursOnly ? 0 : GrRdsRuns); ++run) {
                QString failure;
                const double start = childrenCpuSeconds();
                const std::optional<QList<Group>> theirs = decodeWithGrRds(recording, DefaultMpxRate, &failure);
                grRdsCpu += childrenCpuSeconds() - start;
                grRdsSeconds += double(transmission.samples.size()) / DefaultMpxRate;
                if (!theirs) {
                    std::fprintf(stderr, "%s\n", qPrintable(failure));
                    return 1;
                }
                const Yield yield = yieldOf(transmission, *theirs);
                lowest = std::min(lowest, yield.fraction());
                highest = std::max(highest, yield.fraction());
                theirStrays = std::max(theirStrays, shareOf(yield.strays, theirs->size()));
            }
            std::printf("%-22s %6lld %7.2f%% %10.2f%% %7.2f%%–%6.2f%% %10.2f%%\n", channel.name.c_str(),
                        qlonglong(transmission.counted), 100 * ours.fraction(),
                        100 * shareOf(ours.strays, received.size()), 100 * lowest, 100 * highest, 100 * theirStrays);
        }
    }

    // The best of a few runs, as the machine is shared.
    const Transmission transmission = transmit(groups, programme(), 10.0, 29);
    const double seconds = double(transmission.samples.size()) / DefaultMpxRate;
    double demodulating = 1e9;
    double decoding = 1e9;
    for (int run = 0; run < SpeedRuns; ++run) {
        MpxDemodulator demodulator([](bool) {}, DefaultMpxRate);
        double start = cpuSeconds();
        demodulator.feed(transmission.samples);
        demodulating = std::min(demodulating, cpuSeconds() - start);
        start = cpuSeconds();
        const QList<Group> received = decodeWithLibrary(transmission.samples, DefaultMpxRate);
        decoding = std::min(decoding, cpuSeconds() - start);
        if (received.isEmpty())
            return 1;
    }
    std::printf("\nMPX at %.0f Hz, seconds of signal per CPU second:\n", DefaultMpxRate);
    std::printf("  ours, demodulator alone:          %5.0fx real time\n", seconds / demodulating);
    std::printf("  ours, demodulator and BlockSync:  %5.0fx real time\n", seconds / decoding);
    std::printf("  gr-rds flowgraph, all its threads and its start: %.0fx real time\n", grRdsSeconds / grRdsCpu);
    return 0;
}
