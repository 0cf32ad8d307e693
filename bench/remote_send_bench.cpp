// koltar-send rt through ser2net on loopback (RFC 2217 and raw) beside the same to a local
// pseudo-terminal, runs interleaved; then the same to three ports of which one never answers.
//   remote_send_bench [RUNS]

#include "pty_sink.h"
#include "support/ser2net.h"
#include "support/silent_port.h"

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Run {
    double arrived; // ms from the spawn to the last byte on every sink
    double ended;   // ms from the spawn to the program's end
};

// Spawns koltar-send, waits until each sink has the command once more, then for the end.
Run timeOne(const std::vector<std::string> &ports, const std::vector<const PtySink *> &sinks, const QByteArray &command)
{
    std::vector<std::string> arguments {KOLTAR_SEND_PATH};
    for (const std::string &port : ports)
        arguments.insert(arguments.end(), {"--port", port});
    arguments.insert(arguments.end(), {"rt", command.mid(2).chopped(1).toStdString()});
    std::vector<char *> argv;
    for (std::string &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    std::vector<qsizetype> before;
    for (const PtySink *sink : sinks)
        before.push_back(sink->received().size());
    const auto start = Clock::now();
    pid_t pid = -1;
    ::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
    for (std::size_t i = 0; i < sinks.size(); ++i) {
        while (sinks[i]->received().size() < before[i] + command.size() && Clock::now() - start < 10s)
            std::this_thread::sleep_for(50us);
    }
    const auto arrived = Clock::now();
    int status = 0;
    ::waitpid(pid, &status, 0);
    const auto ended = Clock::now();
    for (const PtySink *sink : sinks) {
        if (!sink->received().endsWith(command))
            std::fprintf(stderr, "wrong bytes: %s\n", sink->received().right(command.size()).constData());
    }
    return {std::chrono::duration<double, std::milli>(arrived - start).count(),
            std::chrono::duration<double, std::milli>(ended - start).count()};
}

void report(const char *name, std::vector<Run> runs)
{
    const auto median = [&](auto field) {
        std::vector<double> values;
        for (const Run &run : runs)
            values.push_back(run.*field);
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    std::printf("%-36s median to the last byte %8.2f ms, to the end %8.2f ms\n", name, median(&Run::arrived),
                median(&Run::ended));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int runs = argc > 1 ? std::atoi(argv[1]) : 50;
    const QByteArray command = "RTNow playing: Artist - Title\r";
    PtySink local;
    PtySink northLine;
    PtySink southLine;
    Ser2net north(northLine.slavePath(), Ser2net::Mode::Rfc2217);
    Ser2net south(southLine.slavePath(), Ser2net::Mode::Raw);
    if (!north.failure().isEmpty() || !south.failure().isEmpty()) {
        std::fprintf(stderr, "%s%s\n", qPrintable(north.failure()), qPrintable(south.failure()));
        return 1;
    }
    SilentPort dead;

    std::vector<Run> toLocal, toRfc2217, toRaw, toThree;
    for (int i = 0; i < runs; ++i) {
        toLocal.push_back(timeOne({local.slavePath().toStdString()}, {&local}, command));
        toRfc2217.push_back(timeOne({north.url().toStdString()}, {&northLine}, command));
        toRaw.push_back(timeOne({south.url().toStdString()}, {&southLine}, command));
    }
    // Each of these waits for the dead port's three seconds: a few runs tell enough.
    for (int i = 0; i < std::min(runs, 5); ++i) {
        toThree.push_back(timeOne({dead.url().toStdString(), north.url().toStdString(), south.url().toStdString()},
                                  {&northLine, &southLine}, command));
    }
    std::printf("%d runs each, interleaved; %zu to three ports\n", runs, toThree.size());
    report("koltar-send rt, local pseudo-terminal", toLocal);
    report("koltar-send rt, ser2net RFC 2217", toRfc2217);
    report("koltar-send rt, ser2net raw TCP", toRaw);
    report("three ports, one never answering", toThree);
    return 0;
}
