// koltar-send rt from process start to the last byte on a pseudo-terminal,
// beside stty + printf and a pyserial one-liner in the same run; its peak
// memory; and the CPU time of an idle follower.
//   koltar_send_bench [RUNS]

#include "cpu_time.h"
#include "pty_sink.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Run {
    double milliseconds;
    long peakKilobytes;
};

pid_t spawn(const std::vector<std::string> &arguments)
{
    std::vector<char *> argv;
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    return pid;
}

// From the spawn to the last expected byte on the sink.
Run timeOne(const std::vector<std::string> &arguments, const PtySink &sink, const QByteArray &bytes)
{
    const qsizetype before = sink.received().size();
    const auto start = Clock::now();
    const pid_t pid = spawn(arguments);
    while (sink.received().size() < before + bytes.size() && Clock::now() - start < 10s)
        std::this_thread::sleep_for(50us);
    const auto arrived = Clock::now();
    int status = 0;
    rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !sink.received().endsWith(bytes))
        std::fprintf(stderr, "%s: exit %d or wrong bytes\n", arguments[0].c_str(), WEXITSTATUS(status));
    return {std::chrono::duration<double, std::milli>(arrived - start).count(), usage.ru_maxrss};
}

void report(const char *name, std::vector<Run> runs)
{
    std::sort(runs.begin(), runs.end(), [](const Run &a, const Run &b) { return a.milliseconds < b.milliseconds; });
    long peak = 0;
    for (const Run &run : runs)
        peak = std::max(peak, run.peakKilobytes);
    std::printf("%-28s median %7.2f ms  min %7.2f ms  max %7.2f ms  peak RSS %6.1f MiB\n", name,
                runs[runs.size() / 2].milliseconds, runs.front().milliseconds, runs.back().milliseconds,
                peak / 1024.0);
}


} // namespace

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::atoi(argv[1]) : 50;
    const std::string program = KOLTAR_SEND_PATH;
    PtySink sink;
    const std::string port = sink.slavePath().toStdString();
    const QByteArray command = "RTNow playing: Artist - Title\r";

    std::vector<Run> tool, shell, python;
    for (int i = 0; i < runs; ++i) {
        tool.push_back(timeOne({program, "--port", port, "rt", "Now playing: Artist - Title"}, sink, command));
        shell.push_back(timeOne({"sh", "-c", "stty -F \"$0\" 9600 raw -echo && printf 'RTNow playing: Artist - Title\\r' > \"$0\"", port},
                                sink, command));
        python.push_back(timeOne({"/usr/bin/python3", "-c",
                                  "import sys, serial; serial.Serial(sys.argv[1], 9600).write(b'RTNow playing: Artist - Title\\r')",
                                  port},
                                 sink, command));
    }
    std::printf("%d runs each, %s\n", runs, port.c_str());
    report("koltar-send rt", tool);
    report("stty + printf", shell);
    report("python3 pyserial", python);

    // An idle follower: RT sent at start, then nothing to do for ten seconds.
    QTemporaryDir dir;
    const std::string file = dir.filePath(QStringLiteral("now-playing.txt")).toStdString();
    QFile(QString::fromStdString(file)).open(QIODevice::WriteOnly);
    const pid_t follower = spawn({program, "--port", port, "follow", "--rt", file, "--clock"});
    std::this_thread::sleep_for(1s);
    const double before = processCpuSeconds(follower);
    std::this_thread::sleep_for(10s);
    const double after = processCpuSeconds(follower);
    ::kill(follower, SIGTERM);
    ::waitpid(follower, nullptr, 0);
    std::printf("idle follower: %.3f s CPU in 10 s\n", after - before);
    return 0;
}
