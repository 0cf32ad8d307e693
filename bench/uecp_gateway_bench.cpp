// koltar-send uecp between a TCP station and two pseudo-terminals: the time from a frame's last
// byte to the encoder command's last byte on the line and to its acknowledgement, alone and
// while another connection floods, and how many frames of the flood a CPU second of the program
// takes. The reader alone: uecp_reader_bench.
//   uecp_gateway_bench [RUNS]

#include "cpu_time.h"
#include "support/pseudo_terminal.h"
#include "support/uecp_client.h"
#include "support/uecp_flood.h"
#include "support/uecp_test_frames.h"
#include "uecp_sites.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Timed {
    double toLine = -1; // ms from the frame's last byte to the command's last byte
    double toAck = -1;  // ms from the frame's last byte to an OK acknowledgement
    int ackCode = -1;   // the acknowledgement's code, -1 for none
};

// When the byte at `offset` of all the line received arrived.
std::optional<Clock::time_point> arrivalOf(const PseudoTerminal &line, qsizetype offset)
{
    qsizetype end = 0;
    for (const PseudoTerminal::Chunk &chunk : line.chunks()) {
        end += chunk.bytes.size();
        if (end > offset)
            return chunk.arrival;
    }
    return std::nullopt;
}

// One radiotext to site 1 encoder 1, timed to its command on `line` and to its answer.
Timed timeOne(UecpClient &station, Answers &answers, PseudoTerminal &line, int run)
{
    const QByteArray text = QByteArray("Bench run ") + QByteArray::number(run);
    const QByteArray command = "RT" + text + '\r';
    const qsizetype before = line.received().size();
    const auto sequence = quint8(run % 200 + 50);
    if (!station.send(uecptest::frame({1, 1, sequence}, uecptest::radiotextElement(text + '\r'))))
        return {};
    const auto sent = Clock::now();
    Timed timed;
    timed.ackCode = answers.ackCode(sequence, 10s);
    if (timed.ackCode == ackOk)
        timed.toAck = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
    qsizetype at = -1;
    line.waitUntil([&](const QByteArray &received) { return (at = received.indexOf(command, before)) >= 0; }, 10s);
    if (at >= 0) {
        if (const std::optional<Clock::time_point> arrival = arrivalOf(line, at + command.size() - 1))
            timed.toLine = std::chrono::duration<double, std::milli>(*arrival - sent).count();
    }
    return timed;
}

void report(const char *name, const std::vector<Timed> &runs)
{
    std::map<int, int> codes;
    for (const Timed &run : runs)
        ++codes[run.ackCode];
    std::printf("%-44s answers:", name);
    for (const auto &[code, count] : codes) {
        if (code < 0)
            std::printf(" %d none;", count);
        else
            std::printf(" %d code %d;", count, code);
    }
    std::printf("\n");
    for (const auto &[what, field] : {std::pair {"to the line", &Timed::toLine}, std::pair {"to the answer", &Timed::toAck}}) {
        std::vector<double> values;
        for (const Timed &run : runs) {
            if (run.*field >= 0)
                values.push_back(run.*field);
        }
        std::sort(values.begin(), values.end());
        if (values.empty()) {
            std::printf("%-44s %-14s none came\n", name, what);
            continue;
        }
        std::printf("%-44s %-14s median %7.2f ms, 90%% %7.2f ms, max %7.2f ms (%zu of %zu)\n", name, what,
                    values[values.size() / 2], values[values.size() * 9 / 10], values.back(), values.size(),
                    runs.size());
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int runs = argc > 1 ? std::atoi(argv[1]) : 50;
    QTemporaryDir folder;
    PseudoTerminal lineA;
    PseudoTerminal playoutLine;
    PseudoTerminal lineB;
    const quint16 port = freeTcpPort();
    Gateway gateway(folder.path());
    const QString a = lineA.slavePath();
    const QString b = lineB.slavePath();
    const QStringList arguments {QStringLiteral("--port"), a, QStringLiteral("--port"), b, QStringLiteral("uecp"),
                                 QStringLiteral("--address"), QStringLiteral("1.1=") + a, QStringLiteral("--address"),
                                 QStringLiteral("1.2=") + b, QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:%1").arg(port),
                                 QStringLiteral("--serial"), playoutLine.slavePath()};
    if (!gateway.start(arguments)) {
        std::fprintf(stderr, "the gateway did not start: %s\n", gateway.log().constData());
        return 1;
    }
    const std::unique_ptr<UecpClient> station = uecpOverTcp(port);
    if (!station) {
        std::fprintf(stderr, "no connection\n");
        return 1;
    }
    Answers answers(*station);
    station->send(uecptest::frame({0, 0, 1}, uecptest::communicationModeElement(spontaneousAnswers)));
    if (answers.ackCode(1) != ackOk) {
        std::fprintf(stderr, "no answer to the communication mode: %s\n", gateway.log().constData());
        return 1;
    }

    int run = 0;
    std::vector<Timed> alone;
    for (int i = 0; i < runs; ++i)
        alone.push_back(timeOne(*station, answers, lineA, ++run));

    // The same from a station on the serial line.
    const std::unique_ptr<UecpClient> onTheLine = uecpOverSerial(playoutLine);
    Answers lineAnswers(*onTheLine);
    onTheLine->send(uecptest::frame({0, 0, 1}, uecptest::communicationModeElement(spontaneousAnswers)));
    std::vector<Timed> fromTheLine;
    if (lineAnswers.ackCode(1) != ackOk)
        std::fprintf(stderr, "no answer on the serial line: %s\n", gateway.log().constData());
    else
        for (int i = 0; i < runs; ++i)
            fromTheLine.push_back(timeOne(*onTheLine, lineAnswers, lineA, ++run));

    struct Flooded {
        const char *name;
        int encoder;
        std::vector<Timed> runs;
        double framesPerCpuSecond = 0;
        int frames = 0;
    };
    Flooded floods[] = {{"under a flood of PS to the other encoder", 2, {}},
                        {"under a flood of PS to the same encoder", 1, {}}};
    for (Flooded &flooded : floods) {
        const int encoder = flooded.encoder;
        UecpFlood flood(port, [encoder](int n) {
            QByteArray name = "FLOOD " + QByteArray::number(n % 100);
            return uecptest::frame({1, encoder, 0}, uecptest::psElement(name.leftJustified(8, ' ', true)));
        });
        const int floodBefore = flood.framesSent();
        const double cpuBefore = processCpuSeconds(gateway.processId());
        for (int i = 0; i < runs; ++i)
            flooded.runs.push_back(timeOne(*station, answers, lineA, ++run));
        flooded.frames = flood.framesSent() - floodBefore;
        const double cpu = processCpuSeconds(gateway.processId()) - cpuBefore;
        flooded.framesPerCpuSecond = cpu > 0 ? double(flooded.frames) / cpu : 0;
        if (flood.failed())
            std::fprintf(stderr, "the gateway closed the flooding connection\n");
        flood.stop();
    }

    std::printf("%d runs each, a radiotext of about 14 bytes to site 1 encoder 1\n", runs);
    report("alone", alone);
    report("alone, from the serial line", fromTheLine);
    for (const Flooded &flooded : floods) {
        report(flooded.name, flooded.runs);
        std::printf("%-44s %d flood frames, %.0f frames per CPU second of the program\n", "", flooded.frames,
                    flooded.framesPerCpuSecond);
    }
    return gateway.stop() == 0 ? 0 : 1;
}
