// Times complete send cycles (open and configure, write a 67-byte command, drain, close) on a
// pseudo-terminal, which has no line time, so the figures are the layer's own cost.

#include "link/serial_port.h"
#include "bench/pty_sink.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Milliseconds = std::chrono::duration<double, std::milli>;

// The byte check after the loop scales with this: 200 cycles of 67 bytes make 13400 bytes to
// arrive.
constexpr int Cycles = 200;

struct Figures {
    std::vector<double> open;
    std::vector<double> write;
    std::vector<double> close;
    std::vector<double> cycle;
};

// Takes its own copy, so sorting leaves the caller's order alone. The rank is rounded down: of 200
// values, 0.5 gives index 99 (from 99.5), 0.9 gives 179 and 1.0 the last, 199. The list must not
// be empty, as size() - 1 would wrap round.
double percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1))];
}

void report(const char *phase, const std::vector<double> &values)
{
    std::printf("%-6s median %7.3f ms   p90 %7.3f ms   max %7.3f ms\n", phase, percentile(values, 0.5),
                percentile(values, 0.9), percentile(values, 1.0));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    PtySink terminal;
    // A radiotext of 64 characters: the longest command there is.
    const QByteArray command = "RT" + QByteArray(64, 'x') + '\r';

    koltar::SerialPort port;
    port.setDevice(terminal.slavePath());
    Figures figures;
    for (int cycle = 0; cycle < Cycles; ++cycle) {
        const auto start = std::chrono::steady_clock::now();
        // The PortResult named here lives only inside the if; the time point of the same name is
        // declared after it.
        if (const koltar::PortResult opened = port.open(); !opened) {
            std::fprintf(stderr, "open failed: %s\n", qPrintable(koltar::describePortFailure(*opened.failure())));
            return 1;
        }
        const auto opened = std::chrono::steady_clock::now();
        port.write(command);
        const auto written = std::chrono::steady_clock::now();
        if (const koltar::PortResult closed = port.close(); !closed) {
            std::fprintf(stderr, "close failed: %s\n", qPrintable(koltar::describePortFailure(*closed.failure())));
            return 1;
        }
        const auto closed = std::chrono::steady_clock::now();
        // Neighbouring phases share a time point, so in each cycle open, write and close add up to
        // the whole; their medians need not.
        figures.open.push_back(Milliseconds(opened - start).count());
        figures.write.push_back(Milliseconds(written - opened).count());
        figures.close.push_back(Milliseconds(closed - written).count());
        figures.cycle.push_back(Milliseconds(closed - start).count());
    }

    const qsizetype expected = command.size() * Cycles;
    // The sink's thread may still be reading after the last close, so wait for the full length, at
    // most 500 times 10 ms, or 5 s.
    for (int wait = 0; wait < 500 && terminal.received().size() < expected; ++wait)
        QThread::msleep(10);
    // Comparing the whole stream catches lost, altered and surplus bytes from any cycle, which the
    // timed loop does not look for.
    if (terminal.received() != command.repeated(Cycles)) {
        std::fprintf(stderr, "the pseudo-terminal did not receive every command intact\n");
        return 1;
    }

    std::printf("%d send cycles of %lld bytes on %s\n", Cycles, static_cast<long long>(command.size()),
                qPrintable(terminal.slavePath()));
    report("open", figures.open);
    report("write", figures.write);
    report("close", figures.close);
    report("cycle", figures.cycle);
    return 0;
}
