// A dongle served by rtl_tcp, as koltar-monitor --rtl-tcp reads it: the CPU time a second of
// IQ signal (1,026,000 samples/s) costs, first in the demodulators alone (FM to MPX, MPX to
// bits, bits to groups), then in the program itself, fed by the tests' stand-in rtl_tcp at
// the dongle's own pace, its CPU time read from the kernel.

#include "cpu_time.h"
#include "support/fm_iq.h"
#include "support/rtl_tcp_stand_in.h"
#include "tools/monitor/monitor_program_helpers.h"

#include "rds/signal/fm_demodulator.h"
#include "rds/signal/mpx_demodulator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

namespace {

using namespace koltar;

constexpr double ChainSeconds = 30;
constexpr double ProgramSeconds = 20;

// The station's PS and radiotext again and again with a programme's tone, FM-modulated, as
// the dongle hands it on.
QByteArray stationIq(double seconds)
{
    // Seven groups a round at least: enough rounds for the time, then cut to it.
    const int rounds = int(seconds * rds::BitRate / (7 * rds::groupBitCount)) + 1;
    const QList<rds::Group> groups = monitor_test::stationGroups(0xD3C3, "RADIO X", "Morning show", rounds);
    std::vector<std::int16_t> mpx = monitor_test::mpxSamples(groups, rds::RtlIqRate, 0.5);
    mpx.resize(std::size_t(seconds * rds::RtlIqRate));
    return fmIq(mpx, rds::RtlIqRate);
}


void measureChain(const QByteArray &iq)
{
    qint64 groups = 0;
    rds::BlockSync sync([&](const rds::ReceivedGroup &) { ++groups; });
    rds::FmDemodulator fm;
    rds::MpxDemodulator demodulator([&](bool bit) { sync.push(bit); }, fm.mpxRate());
    std::vector<float> mpx;
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(iq.constData());
    const double start = cpuSeconds();
    // In the chunks the program reads.
    for (qsizetype at = 0; at < iq.size(); at += 65536) {
        mpx.clear();
        fm.feed(std::span(bytes + at, std::size_t(std::min<qsizetype>(65536, iq.size() - at))), mpx);
        demodulator.feed(mpx);
    }
    const double spent = cpuSeconds() - start;
    const double seconds = double(iq.size()) / 2 / rds::RtlIqRate;
    std::printf("demodulators alone: %.0f s of IQ in %.2f CPU s: %.1f ms a second of signal, %.0fx real time (%lld groups)\n",
                seconds, spent, 1000 * spent / seconds, seconds / spent, static_cast<long long>(groups));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QByteArray iq = stationIq(ChainSeconds);
    measureChain(iq);

    QTemporaryDir dir;
    RtlTcpStandIn server({.iq = iq, .bytesPerSecond = 2 * rds::RtlIqRate});
    QProcess monitor;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_STATE_HOME"), dir.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
    monitor.setProcessEnvironment(environment);
    monitor.setStandardOutputFile(dir.filePath(QStringLiteral("groups.txt")));
    monitor.start(QStringLiteral(KOLTAR_MONITOR_PATH),
                  {QStringLiteral("--rtl-tcp"), server.address(), QStringLiteral("--frequency"), QStringLiteral("98.5"),
                   QStringLiteral("--port"), QStringLiteral("/dev/ttyKOLTAR1"), QStringLiteral("--groups-out"),
                   QStringLiteral("-")});
    if (!monitor.waitForStarted())
        return 1;
    // Its start-up is not the signal's: measured from the first second of IQ on.
    double cpuAtStart = -1;
    QTimer::singleShot(1000, [&] { cpuAtStart = processCpuSeconds(monitor.processId()); });
    QTimer::singleShot(int(1000 * (1 + ProgramSeconds)), [&] {
        const double spent = processCpuSeconds(monitor.processId()) - cpuAtStart;
        monitor.terminate();
        monitor.waitForFinished(5000);
        QFile groups(dir.filePath(QStringLiteral("groups.txt")));
        qint64 lines = 0;
        if (groups.open(QIODevice::ReadOnly)) {
            while (!groups.atEnd())
                lines += groups.read(65536).count('\n');
        }
        std::printf("koltar-monitor --rtl-tcp at the dongle's pace: %.2f CPU s in %.0f s: %.1f ms a second of signal, "
                    "%.1f%% of a core (%lld group lines; %s)\n",
                    spent, ProgramSeconds, 1000 * spent / ProgramSeconds, 100 * spent / ProgramSeconds,
                    static_cast<long long>(lines),
                    monitor.readAllStandardError().contains("dropped") ? "some signal dropped" : "nothing dropped");
        QCoreApplication::quit();
    });
    return application.exec();
}
