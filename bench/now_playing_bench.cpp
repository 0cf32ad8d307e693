// koltar-send follow on the real players: for each source, the time from the
// player's change to the last byte of the new RT on a pseudo-terminal over 20
// changes, and the CPU time of the idle followers over a minute.
//   now_playing_bench [CHANGES] [IDLE_SECONDS]

#include "cpu_time.h"
#include "icecast_server.h"
#include "mpd_server.h"
#include "session_bus.h"
#include "songs.h"
#include "support/pseudo_terminal.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QUdpSocket>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <unistd.h>

namespace {

using Clock = PseudoTerminal::Clock;
using namespace std::chrono_literals;

double milliseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}


// Songs change minutes apart: each change comes once the follower's least
// interval between two RTs (2 s) has passed, as it does on air.
constexpr auto betweenChanges = 2100ms;

// Runs the event loop until `done` holds, looking every millisecond.
bool waitFor(const std::function<bool()> &done, std::chrono::milliseconds timeout = 15s)
{
    const auto until = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() > until)
            return false;
        QEventLoop loop;
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// When the first D-Bus signal came since the last reset.
class SignalClock : public QObject
{
    Q_OBJECT
public:
    std::optional<Clock::time_point> first;
public slots:
    void changed()
    {
        if (!first)
            first = Clock::now();
    }
};

// One follower on a pseudo-terminal of its own.
struct Follower {
    PseudoTerminal pty;
    QProcess process;
    QByteArray expected;

    bool start(const QStringList &arguments, const QProcessEnvironment &environment)
    {
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(KOLTAR_SEND_PATH),
                      QStringList {QStringLiteral("--port"), pty.slavePath(), QStringLiteral("follow"), QStringLiteral("--idle"), QStringLiteral("Radio X")} + arguments);
        return process.waitForStarted();
    }
    // The time from `changed` to the last byte of `rt`, or a negative number.
    double arrives(const QByteArray &rt, Clock::time_point changed)
    {
        expected += "RT" + rt + '\r';
        if (!waitFor([&] { return pty.received() == expected; }))
            return -1;
        return milliseconds(pty.chunks().back().arrival - changed);
    }
    ~Follower()
    {
        process.terminate();
        process.waitForFinished();
    }
};

struct Result {
    QString name = {};
    std::vector<double> latencies = {};
    std::vector<double> fromSignal = {}; // MPRIS: from the player's own signal
    Follower *follower = nullptr;
    double idleCpu = -1;
};

void printLatencies(const char *what, std::vector<double> values)
{
    if (values.empty())
        return;
    std::sort(values.begin(), values.end());
    const bool failed = values.front() < 0;
    std::printf("  %-34s median %8.1f ms  largest %8.1f ms  (%zu changes)%s\n", what, values[values.size() / 2],
                values.back(), values.size(), failed ? ", some never arrived" : "");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int changes = argc > 1 ? std::atoi(argv[1]) : 20;
    const int idleSeconds = argc > 2 ? std::atoi(argv[2]) : 60;
    QTemporaryDir music;
    const QString made = makeSongs(music.path(), {{QStringLiteral("1.ogg"), QStringLiteral("Artist One"), QStringLiteral("Title One"), {}},
                                                  {QStringLiteral("2.ogg"), QStringLiteral("Artist Two"), QStringLiteral("Title Two"), {}}});
    if (!made.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(made));
        return 1;
    }
    const QByteArray titles[] = {"Artist One - Title One", "Artist Two - Title Two"};
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    std::vector<std::unique_ptr<Follower>> followers;
    std::vector<Result> results;
    const auto follower = [&](const QStringList &arguments, const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment()) {
        followers.push_back(std::make_unique<Follower>());
        if (!followers.back()->start(arguments, environment))
            std::fprintf(stderr, "koltar-send did not start\n");
        return followers.back().get();
    };

    // mpd: "play" of one song and the other in turn.
    MpdServer mpd(music.path());
    if (!mpd.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(mpd.error()));
        return 1;
    }
    mpd.command("add 1.ogg");
    mpd.command("add 2.ogg");
    mpd.command("play 0");
    Result mpdResult {QStringLiteral("--mpd")};
    mpdResult.follower = follower({QStringLiteral("--mpd"), QStringLiteral("127.0.0.1:%1").arg(mpd.port())});
    mpdResult.follower->arrives(titles[0], Clock::now());
    for (int i = 1; i <= changes; ++i) {
        waitFor([] { return false; }, betweenChanges);
        const auto changed = Clock::now();
        mpd.command("play " + QByteArray::number(i % 2));
        mpdResult.latencies.push_back(mpdResult.follower->arrives(titles[i % 2], changed));
    }
    results.push_back(std::move(mpdResult));

    // MPRIS: mpv loads one song and the other in turn.
    SessionBus bus;
    if (!bus.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(bus.error()));
        return 1;
    }
    MpvPlayer mpv(bus);
    if (!mpv.start(QDir(music.path()).filePath(QStringLiteral("1.ogg"))) || !mpv.waitUntilPlaying(QStringLiteral("Title One"))) {
        std::fprintf(stderr, "%s\n", qPrintable(mpv.error()));
        return 1;
    }
    // The moment mpv tells of a new song, as a listener of the bus sees it.
    SignalClock mpvSignal;
    QDBusConnection listener = bus.connect(QStringLiteral("bench-listener"));
    listener.connect(QString(), QStringLiteral("/org/mpris/MediaPlayer2"), QStringLiteral("org.freedesktop.DBus.Properties"),
                     QStringLiteral("PropertiesChanged"), &mpvSignal, SLOT(changed()));
    QProcessEnvironment onBus = system;
    onBus.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    Result mprisResult {QStringLiteral("--mpris")};
    mprisResult.follower = follower({QStringLiteral("--mpris")}, onBus);
    mprisResult.follower->arrives(titles[0], Clock::now());
    for (int i = 1; i <= changes; ++i) {
        waitFor([] { return false; }, betweenChanges);
        mpvSignal.first.reset();
        const auto changed = Clock::now();
        mpv.command({QStringLiteral("loadfile"), QDir(music.path()).filePath(QStringLiteral("%1.ogg").arg(i % 2 + 1))});
        mprisResult.latencies.push_back(mprisResult.follower->arrives(titles[i % 2], changed));
        if (mpvSignal.first)
            mprisResult.fromSignal.push_back(
                milliseconds(mprisResult.follower->pty.chunks().back().arrival - *mpvSignal.first));
    }
    results.push_back(std::move(mprisResult));

    // Icecast: a playout system sets the mount's title; the follower polls every 5 s.
    IcecastServer icecast;
    if (!icecast.start() || !icecast.startMp3Source(QStringLiteral("/live"))) {
        std::fprintf(stderr, "%s\n", qPrintable(icecast.error()));
        return 1;
    }
    icecast.setSong(QStringLiteral("/live"), QString::fromUtf8(titles[0]));
    icecast.waitForStatus(QStringLiteral("/live"), titles[0]);
    // A change comes at any moment of the poll's period, not just after a poll.
    std::mt19937 random(20);
    int onAir = 0;
    for (const int poll : {5, 1}) {
        Result icecastResult {QStringLiteral("--icecast --poll %1").arg(poll)};
        icecastResult.follower = follower({QStringLiteral("--icecast"), icecast.url(QStringLiteral("/live")),
                                           QStringLiteral("--poll"), QString::number(poll)});
        icecastResult.follower->arrives(titles[onAir], Clock::now());
        for (int i = 1; i <= changes; ++i) {
            onAir = 1 - onAir;
            const auto offset = betweenChanges +
                                std::chrono::milliseconds(std::uniform_int_distribution<int>(0, poll * 1000)(random));
            waitFor([] { return false; }, offset);
            const auto changed = Clock::now();
            icecast.setSong(QStringLiteral("/live"), QString::fromUtf8(titles[onAir]));
            icecastResult.latencies.push_back(icecastResult.follower->arrives(titles[onAir], changed));
        }
        results.push_back(std::move(icecastResult));
    }

    // UDP and TCP: a line a change, as playout systems send them.
    const quint16 udpPort = freeLoopbackPort();
    Result udpResult {QStringLiteral("--listen udp")};
    udpResult.follower = follower({QStringLiteral("--listen"), QStringLiteral("udp://127.0.0.1:%1").arg(udpPort)});
    QUdpSocket udp;
    waitFor([&] {
        udp.writeDatagram(titles[0], QHostAddress::LocalHost, udpPort);
        return udpResult.follower->pty.received().contains('\r');
    });
    udpResult.follower->arrives(titles[0], Clock::now());
    for (int i = 1; i <= changes; ++i) {
        waitFor([] { return false; }, betweenChanges);
        const auto changed = Clock::now();
        udp.writeDatagram(titles[i % 2] + '\n', QHostAddress::LocalHost, udpPort);
        udpResult.latencies.push_back(udpResult.follower->arrives(titles[i % 2], changed));
    }
    results.push_back(std::move(udpResult));

    const quint16 tcpPort = freeLoopbackPort();
    Result tcpResult {QStringLiteral("--listen tcp")};
    tcpResult.follower = follower({QStringLiteral("--listen"), QStringLiteral("tcp://127.0.0.1:%1").arg(tcpPort)});
    QTcpSocket tcp;
    waitFor([&] {
        tcp.abort();
        tcp.connectToHost(QHostAddress::LocalHost, tcpPort);
        return tcp.waitForConnected(100);
    });
    for (int i = 0; i <= changes; ++i) {
        waitFor([] { return false; }, betweenChanges);
        const auto changed = Clock::now();
        tcp.write(titles[i % 2] + '\n');
        tcp.flush();
        const double latency = tcpResult.follower->arrives(titles[i % 2], changed);
        if (i > 0)
            tcpResult.latencies.push_back(latency);
    }
    results.push_back(std::move(tcpResult));

    // Every follower idle at once, its player playing on.
    std::vector<double> before;
    for (const Result &result : results)
        before.push_back(processCpuSeconds(result.follower->process.processId()));
    waitFor([] { return false; }, std::chrono::seconds(idleSeconds));
    for (std::size_t i = 0; i < results.size(); ++i)
        results[i].idleCpu = processCpuSeconds(results[i].follower->process.processId()) - before[i];

    std::printf("%d changes each, from the player's change to the last byte on the line:\n", changes);
    for (const Result &result : results) {
        std::printf("%s\n", qPrintable(result.name));
        printLatencies("latency", result.latencies);
        printLatencies("from the player's D-Bus signal", result.fromSignal);
        std::printf("  idle CPU over %d s: %.3f s\n", idleSeconds, result.idleCpu);
    }
    return 0;
}

#include "now_playing_bench.moc"
