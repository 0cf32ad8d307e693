// Times complete send cycles (open and configure, write a 67-byte command, drain, close) on a
// pseudo-terminal, which has no line time, so the figures are the layer's own cost.

#include "link/serial_port.h"
#include "support/pseudo_terminal.h"

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

constexpr int Cycles = 200;

double percentile(const std::vector<double> &sorted, double fraction)
{
    return sorted[static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1))];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    PseudoTerminal terminal;
    // A radiotext of 64 characters: the longest command there is.
    const QByteArray command = "RT" + QByteArray(64, 'x') + '\r';

    SerialPort port;
    port.setDevice(terminal.slavePath());
    std::vector<double> milliseconds;
    for (int cycle = 0; cycle < Cycles; ++cycle) {
        const auto start = std::chrono::steady_clock::now();
        if (const auto failure = port.setActive(true)) {
            std::fprintf(stderr, "open failed: %s\n", qPrintable(*failure));
            return 1;
        }
        port.writeData(command);
        if (const auto failure = port.setActive(false)) {
            std::fprintf(stderr, "close failed: %s\n", qPrintable(*failure));
            return 1;
        }
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        milliseconds.push_back(took.count());
    }

    const qsizetype expected = command.size() * Cycles;
    if (!terminal.waitUntil([&](const QByteArray &all) { return all.size() >= expected; })
        || terminal.received() != command.repeated(Cycles)) {
        std::fprintf(stderr, "the pseudo-terminal did not receive every command intact\n");
        return 1;
    }

    std::sort(milliseconds.begin(), milliseconds.end());
    std::printf("%d send cycles of %lld bytes on %s\n", Cycles, static_cast<long long>(command.size()),
                qPrintable(terminal.slavePath()));
    std::printf("min %.3f ms, median %.3f ms, p90 %.3f ms, max %.3f ms\n", milliseconds.front(),
                percentile(milliseconds, 0.5), percentile(milliseconds, 0.9), milliseconds.back());
    return 0;
}
