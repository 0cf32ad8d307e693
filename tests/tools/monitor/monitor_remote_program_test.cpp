// koltar-monitor as a process on a receiver far from the studio: groups from a decoder over
// TCP, IQ from a dongle served by rtl_tcp. Peers that close and come back, that flood, drip,
// stall or greet as no rtl_tcp does; what it says of them, what it judges meanwhile, its stop.

#include "link/sent_record_file.h"
#include "platform/file_descriptor.h"
#include "rds/signal/fm_demodulator.h"
#include "support/beside_test_program.h"
#include "support/case_name.h"
#include "support/fm_iq.h"
#include "support/own_time.h"
#include "support/peak_memory.h"
#include "support/rtl_tcp_stand_in.h"
#include "tools/monitor/monitor_program_helpers.h"
#include "tools/send_program.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <csignal>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

using namespace koltar;
using namespace monitor_test;

namespace {

using namespace std::chrono_literals;

const QString port = QStringLiteral("/dev/ttyKOLTAR1");

// A few rounds of the station, FM-modulated as the dongle hands it on; served in a loop.
const QByteArray &stationIq()
{
    static const QByteArray iq =
        fmIq(mpxSamples(stationGroups(0xD3C3, "RADIO X", "Morning show", 3), rds::RtlIqRate), rds::RtlIqRate);
    return iq;
}

// Half the dongle's own pace: a busy machine still demodulates it all.
constexpr double halfPace = rds::RtlIqRate;

class RemoteMonitor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        environment = monitorEnvironment(dir);
        const auto recordStation = [](SentRecord &record) {
            const QDateTime now = QDateTime::currentDateTimeUtc();
            record.pi = SentValue<int> {0xD3C3, now, true};
            record.programmeType = SentValue<int> {10, now, true};
            record.ps = SentValue<SentPs> {SentPs {"RADIO X", 2, 8}, now, true};
            record.radiotext = SentValue<QByteArray> {"Morning show", now, true};
        };
        ASSERT_EQ(changeSentRecord(sentRecordPath(dir.filePath("state") + "/koltar", port), recordStation), std::nullopt);
    }

    void TearDown() override
    {
        if (monitor.state() != QProcess::NotRunning) {
            monitor.kill();
            monitor.waitForFinished(5000);
        }
    }

    void start(const QStringList &arguments)
    {
        monitor.setProcessEnvironment(environment);
        monitor.setWorkingDirectory(dir.path());
        endsWithTheTest(monitor);
        monitor.start(besideTestProgram(KOLTAR_MONITOR_PATH), arguments + QStringList {"--port", port});
        ASSERT_TRUE(monitor.waitForStarted());
    }

    // Runs it to its end with the test's servers answering meanwhile.
    ProgramRun finish(const QStringList &arguments)
    {
        start(arguments);
        if (!waitFor([&] { return monitor.state() == QProcess::NotRunning; }, 90s))
            return {};
        return {monitor.exitStatus() == QProcess::NormalExit ? monitor.exitCode() : -1, monitor.readAllStandardOutput(),
                monitor.readAllStandardError()};
    }

    // What it says and writes, gathered while it runs, until `done`.
    bool watchUntil(const std::function<bool()> &done, std::chrono::milliseconds deadline = 60s)
    {
        return waitFor(
            [&] {
                said += monitor.readAllStandardError();
                written += monitor.readAllStandardOutput();
                return done();
            },
            deadline);
    }

    // Ends it with SIGTERM: within half a second of its own time, and without a word of Qt's.
    void stop()
    {
        const std::optional<StopTime> stopped = signalAndTimeTheEnd(monitor, SIGTERM);
        ASSERT_TRUE(stopped) << "still running 10 s after SIGTERM";
        EXPECT_LT(stopped->own, 500ms);
        EXPECT_EQ(monitor.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(monitor.exitCode(), 0);
        said += monitor.readAllStandardError();
        EXPECT_FALSE(said.contains("QIODevice")) << said.toStdString();
    }

    QTemporaryDir dir;
    QProcessEnvironment environment;
    QProcess monitor;
    QByteArray said;
    QByteArray written;
};

// A decoder at the transmitter site whose connection drops for a while: the monitor tries
// again, says the loss and the return once each, and takes the time between for RDS lost.
TEST_F(RemoteMonitor, ConnectsAgainToAGroupsServerThatClosesAndComesBack)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const quint16 serverPort = server.serverPort();
    const QString source = QStringLiteral("tcp://127.0.0.1:%1").arg(serverPort);
    const QByteArray station = hexLines(stationGroups(0xD3C3, "RADIO X", "Morning show", 1));
    start({"--groups", source, "--groups-out", "-", "--rds-lost-after", "1"});

    ASSERT_TRUE(waitFor([&] { return server.hasPendingConnections(); }));
    std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());
    peer->write(station);
    ASSERT_TRUE(watchUntil([&] { return written.contains("D3C3 "); })) << said.toStdString();
    peer->disconnectFromHost();
    server.close();
    ASSERT_TRUE(watchUntil([&] { return said.contains("RDS lost"); })) << said.toStdString();
    EXPECT_TRUE(said.contains(source.toUtf8() + " closed the connection; trying again")) << said.toStdString();

    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, serverPort));
    ASSERT_TRUE(waitFor([&] { return server.hasPendingConnections(); }, 90s));
    peer.reset(server.nextPendingConnection());
    const qsizetype before = written.size();
    ASSERT_TRUE(watchUntil([&] {
        peer->write(station);
        return said.contains("RDS back");
    })) << said.toStdString();
    EXPECT_TRUE(written.mid(before).contains("D3C3 "));
    EXPECT_EQ(said.count("trying again"), 1) << said.toStdString();
    EXPECT_EQ(said.count(source.toUtf8() + " is back after "), 1) << said.toStdString();
    EXPECT_EQ(said.count("RDS lost"), 1);
    stop();
}

// Stopped while its decoder is connected: at once, and nothing said of the socket it closes.
TEST_F(RemoteMonitor, StopsQuietlyWhileConnectedToAGroupsServer)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    start({"--groups", QStringLiteral("tcp://127.0.0.1:%1").arg(server.serverPort()), "--groups-out", "-"});
    ASSERT_TRUE(waitFor([&] { return server.hasPendingConnections(); }));
    std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());
    peer->write(hexLines(stationGroups(0xD3C3, "RADIO X", "Morning show", 1)));
    ASSERT_TRUE(watchUntil([&] { return written.contains("D3C3 "); })) << said.toStdString();

    stop();
    const QStringList lines = QString::fromUtf8(said).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << said.toStdString();
    EXPECT_TRUE(lines[0].contains(": started: ")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(": stopped")) << lines[1].toStdString();
}

// A decoder's machine that takes no more connections (its queue full): the try is given up
// after its deadline, and the next one made.
TEST_F(RemoteMonitor, GivesUpATryAtAGroupsServerThatDoesNotAnswer)
{
    FileDescriptor listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener.get(), 0), 0);
    ASSERT_EQ(::getsockname(listener.get(), reinterpret_cast<sockaddr *>(&address), &length), 0);
    // Connections nobody accepts fill its queue: the kernel drops what else comes.
    std::vector<FileDescriptor> queued;
    for (int i = 0; i < 3; ++i) {
        queued.emplace_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        ::connect(queued.back().get(), reinterpret_cast<sockaddr *>(&address), sizeof address);
    }
    const QString source = QStringLiteral("tcp://127.0.0.1:%1").arg(ntohs(address.sin_port));
    start({"--groups", source});

    ASSERT_TRUE(watchUntil([&] { return said.contains("did not answer"); })) << said.toStdString();
    EXPECT_TRUE(said.contains(source.toUtf8() + " did not answer in 5 s; trying again, at most a minute apart"))
        << said.toStdString();
    stop();
}

// Checking, a decoder whose connection went and did not come back: the time since is RDS lost.
TEST_F(RemoteMonitor, CheckTakesALostConnectionForRdsLost)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket *peer = server.nextPendingConnection();
        peer->write(hexLines(stationGroups(0xD3C3, "RADIO X", "Late show", 2)));
        peer->disconnectFromHost();
        server.close();
    });

    const ProgramRun run = finish({"--groups", QStringLiteral("tcp://127.0.0.1:%1").arg(server.serverPort()), "--check",
                                   "--timeout", "4", "--rds-lost-after", "2"});

    EXPECT_EQ(run.exitCode, 2) << run.standardOutput.toStdString() << run.standardError.toStdString();
    EXPECT_TRUE(run.standardOutput.startsWith("RDS CRITICAL - RT differs: on air \"Late show\", sent \"Morning show\"; "
                                              "RDS lost: no good group in the last "))
        << run.standardOutput.toStdString();
}

// A receiver far away that never answers heard nothing: no verdict on the station, in the
// words of the last try.
TEST_F(RemoteMonitor, CheckOfAReceiverNeverReachedIsUnknown)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    const QString address = QStringLiteral("127.0.0.1:%1").arg(port);
    const struct {
        QStringList source;
        QString peer;
    } cases[] = {
        {{"--groups", "tcp://" + address}, "tcp://" + address},
        {{"--rtl-tcp", address, "--frequency", "98.5"}, "rtl_tcp at " + address},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.peer.toStdString());
        const ProgramRun run = finish(c.source + QStringList {"--check", "--timeout", "2"});

        EXPECT_EQ(run.exitCode, 3) << run.standardOutput.toStdString() << run.standardError.toStdString();
        EXPECT_TRUE(run.standardOutput.startsWith(("RDS UNKNOWN - no receiver: " + c.peer).toUtf8()))
            << run.standardOutput.toStdString();
    }
}

TEST_F(RemoteMonitor, ChecksTheStationOnADongleServedByRtlTcp)
{
    RtlTcpStandIn server({.iq = stationIq(), .bytesPerSecond = halfPace});

    const ProgramRun run = finish({"--rtl-tcp", server.address(), "--frequency", "98.5", "--gain", "20", "--ppm", "3",
                                   "--check", "--timeout", "60"});

    EXPECT_EQ(run.exitCode, 0) << run.standardOutput.toStdString() << run.standardError.toStdString();
    EXPECT_TRUE(run.standardOutput.startsWith("RDS OK - on air as sent: PI, PTY, PS, RT | "))
        << run.standardOutput.toStdString();
    using Command = RtlTcpStandIn::Command;
    const QList<Command> expected {{2, 1026000}, {1, 98500000 + 256500}, {5, 3}, {3, 1}, {4, 200}};
    EXPECT_EQ(server.commands(), expected);
}

// A first connection that closes after a while of signal, then the server as it should be.
TEST_F(RemoteMonitor, ConnectsAgainToAnRtlTcpThatClosesAndComesBack)
{
    RtlTcpStandIn server({.iq = stationIq(), .bytesPerSecond = halfPace, .firstConnectionCloses = stationIq().size()});
    start({"--rtl-tcp", server.address(), "--frequency", "98500000", "--groups-out", "-"});

    ASSERT_TRUE(watchUntil([&] { return said.contains("is back after"); })) << said.toStdString();
    const qsizetype before = written.size();
    ASSERT_TRUE(watchUntil([&] { return written.mid(before).count("D3C3 ") >= 5; })) << said.toStdString();
    EXPECT_TRUE(said.contains("rtl_tcp at " + server.address().toUtf8() + ": R820T, 29 gains")) << said.toStdString();
    EXPECT_EQ(said.count("rtl_tcp at " + server.address().toUtf8() + " closed the connection; trying again"), 1)
        << said.toStdString();
    EXPECT_EQ(said.count("is back after"), 1);
    EXPECT_EQ(server.connections(), 2);
    stop();
}

struct Hostile {
    const char *name;
    RtlTcpStandIn::Script script;
    const char *loss; // the end of what the monitor says of it, once
};

class HostileRtlTcp : public RemoteMonitor, public ::testing::WithParamInterface<Hostile> {};

// Given up on after its deadline and tried again, less and less often; said once, never back.
TEST_P(HostileRtlTcp, IsGivenUpOnAndTriedAgain)
{
    RtlTcpStandIn server(GetParam().script);
    start({"--rtl-tcp", server.address(), "--frequency", "98.5"});

    ASSERT_TRUE(watchUntil([&] { return server.connections() >= 3; })) << said.toStdString();
    EXPECT_EQ(said.count("rtl_tcp at " + server.address().toUtf8() + " sent "), 1) << said.toStdString();
    EXPECT_EQ(said.count(GetParam().loss + QByteArray("; trying again")), 1) << said.toStdString();
    EXPECT_EQ(said.count("trying again"), 1) << said.toStdString();
    EXPECT_FALSE(said.contains("is back")) << said.toStdString();
    stop();
}

INSTANTIATE_TEST_SUITE_P(
    Servers, HostileRtlTcp,
    ::testing::Values(Hostile {"drips", {.iq = QByteArray(2, char(128)), .bytesPerSecond = 200},
                               " bytes of IQ in 5 s, a dongle 10260000"},
                      Hostile {"stalls_after_its_greeting", {}, "sent 0 bytes of IQ in 5 s, a dongle 10260000"},
                      Hostile {"never_greets", {.greeting = {}, .iq = {}}, "sent no greeting in 5 s"},
                      Hostile {"greets_by_halves", {.greeting = rtlTcpGreeting().left(6), .iq = {}}, "sent no greeting in 5 s"}),
    caseName);

// Something else on the port: refused for what it is, not tried again.
TEST_F(RemoteMonitor, RefusesAServerThatGreetsAsNoRtlTcpDoes)
{
    RtlTcpStandIn server({.greeting = "HTTP/1.1 400 Bad Request\r\n\r\n", .iq = "<html>"});
    const QString refusal = "rtl_tcp at " + server.address() + " is no rtl_tcp server: it greeted with \"HTTP/1.1 400\"";

    const ProgramRun check = finish({"--rtl-tcp", server.address(), "--frequency", "98.5", "--check"});
    EXPECT_EQ(check.exitCode, 3);
    EXPECT_TRUE(check.standardOutput.startsWith(("RDS UNKNOWN - " + refusal + " | ").toUtf8()))
        << check.standardOutput.toStdString();

    // A source it cannot start, as a file it cannot open.
    const ProgramRun watching = finish({"--rtl-tcp", server.address(), "--frequency", "98.5"});
    EXPECT_EQ(watching.exitCode, 3);
    EXPECT_EQ(watching.standardError.count("koltar-monitor: " + refusal.toUtf8() + "\n"), 1)
        << watching.standardError.toStdString();
    EXPECT_EQ(server.connections(), 2);
    EXPECT_TRUE(server.commands().isEmpty());
}

// IQ as fast as loopback takes it, far faster than any dongle: stretches are dropped and said,
// the memory stays what it was, and a stop is at once.
TEST_F(RemoteMonitor, DropsWhatAFloodingRtlTcpSendsBeyondItsDemodulation)
{
    RtlTcpStandIn server({.iq = stationIq()});
    // The sanitizer keeps what is freed for a while to catch late uses: a keep of 1 MiB, so
    // that the peak is the program's own.
    environment.insert("ASAN_OPTIONS", "quarantine_size_mb=1");
    start({"--rtl-tcp", server.address(), "--frequency", "98.5"});

    ASSERT_TRUE(watchUntil([&] { return said.contains("sends faster than it is demodulated"); })) << said.toStdString();
    QElapsedTimer sinceDropSaid;
    sinceDropSaid.start();
    const qint64 served = server.bytesServed();
    ASSERT_TRUE(watchUntil([&] { return server.bytesServed() >= served + 160 * 1024 * 1024; }, 120s));
    const qint64 peak = peakKiB(monitor.processId());
    std::printf("[ figures  ] %lld MiB served, monitor's peak %lld MiB\n",
                static_cast<long long>(server.bytesServed() >> 20), static_cast<long long>(peak / 1024));
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, 128 * 1024);
    // Said at most once a minute.
    EXPECT_LE(said.count("sends faster than it is demodulated"), 1 + sinceDropSaid.elapsed() / 60000) << said.toStdString();
    stop();
}

} // namespace
