// Lines from playout systems over UDP and TCP on loopback, from senders that
// are allowed and from others, as the test's own sockets send them.

#include "outside_program.h"
#include "support/datagram_flood.h"
#include "source_record.h"
#include "tools/now_playing/listen_source.h"

#include <QTcpSocket>
#include <QTimer>
#include <memory>
#include <QUdpSocket>
#include <gtest/gtest.h>

using namespace koltar;
using namespace std::chrono_literals;

namespace {

ListenSetup setupFor(const QString &url, const QStringList &allowFrom = {})
{
    auto setup = listenSetup(url, allowFrom);
    EXPECT_TRUE(std::holds_alternative<ListenSetup>(setup));
    ListenSetup listen = std::get<ListenSetup>(setup);
    listen.dropReportEvery = 200ms;
    return listen;
}

QString udpUrl(quint16 port)
{
    return QStringLiteral("udp://127.0.0.1:%1").arg(port);
}

QString tcpUrl(quint16 port)
{
    return QStringLiteral("tcp://127.0.0.1:%1").arg(port);
}

TEST(ListenUdp, EachDatagramIsALineAndEachChangeComesOnce)
{
    const quint16 port = freeLoopbackPort();
    ListenSource source(setupFor(udpUrl(port)));
    SourceRecord record(source);
    ASSERT_TRUE(source.start()) << source.errorString().toStdString();
    QUdpSocket sender;
    const auto send = [&](const QByteArray &datagram) {
        ASSERT_EQ(sender.writeDatagram(datagram, QHostAddress::LocalHost, port), datagram.size());
    };

    const struct {
        QByteArray datagram;
        NowPlaying expected;
    } steps[] = {
        {"Motörhead - Ace of Spades\r\n", playingText("Motörhead - Ace of Spades")},
        {"Beyoncé - Halo\nLive\n", playingText("Beyoncé - Halo Live")},
        {"", stopped},
        {"  \n", stopped}, // no change
        {"Sigur Rós - Hoppípolla", playingText("Sigur Rós - Hoppípolla")},
        {"Sigur Rós - Hoppípolla\n", playingText("Sigur Rós - Hoppípolla")}, // no change
        {QByteArray(2000, 'x'), playingText(QString(1024, 'x'))},
        // Windows playout systems send Windows-1252, as they write it to files.
        {"Caf\xe9 del Mar \x96 Ibiza", playingText("Café del Mar – Ibiza")},
    };
    std::size_t changes = 0;
    for (const auto &step : steps) {
        const auto sent = SourceRecord::Clock::now();
        send(step.datagram);
        if (record.values.empty() || step.expected != record.values.back()) {
            ++changes;
            ASSERT_TRUE(record.waitForValues(changes)) << step.datagram.constData();
            EXPECT_LT(record.times.back() - sent, 200ms);
        }
        EXPECT_EQ(record.values.back(), step.expected) << step.datagram.left(40).constData();
    }
    // A last datagram tells whether those that were no change sent anything.
    send("End");
    ASSERT_TRUE(record.waitForValues(changes + 1));
    EXPECT_EQ(record.values.size(), changes + 1);
    EXPECT_EQ(record.values.back(), playingText("End"));
}

TEST(ListenUdp, SendersNotAllowedAreDroppedAndCounted)
{
    const quint16 port = freeLoopbackPort();
    // The whole of 127/8 is this machine: 127.0.0.2 stands for the playout PC.
    ListenSource source(setupFor(udpUrl(port), {"127.0.0.2/32"}));
    SourceRecord record(source);
    ASSERT_TRUE(source.start());
    QUdpSocket playout;
    ASSERT_TRUE(playout.bind(QHostAddress("127.0.0.2"), 0));
    QUdpSocket stranger;

    for (int i = 0; i < 4; ++i)
        stranger.writeDatagram("Not on air", QHostAddress::LocalHost, port);
    playout.writeDatagram("On air", QHostAddress::LocalHost, port);
    ASSERT_TRUE(record.waitForValues(1));
    EXPECT_EQ(record.values[0], playingText("On air"));
    ASSERT_TRUE(record.waitForNotes(2)) << record.notes.join('\n').toStdString();
    EXPECT_EQ(record.notes[0], "dropped a datagram from 127.0.0.1: not allowed");
    EXPECT_TRUE(record.notes[1].startsWith("dropped 3 more")) << record.notes[1].toStdString();
    EXPECT_EQ(record.values.size(), 1u);
}

TEST(ListenTcp, LinesOfAConnectionCutAt1KiBAndTheLastOneWithoutItsLineBreak)
{
    const quint16 port = freeLoopbackPort();
    ListenSource source(setupFor(tcpUrl(port)));
    SourceRecord record(source);
    ASSERT_TRUE(source.start());
    QTcpSocket sender;
    sender.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(sender.waitForConnected());

    // CR, LF and CR LF each end a line, a CR LF split between two pieces too; of the lines
    // that come at once, the latest is the one that counts.
    const struct {
        QByteArray bytes;
        NowPlaying expected;
    } steps[] = {
        {"Motörhead - Ace ", {}},
        {"of Spades\r", playingText("Motörhead - Ace of Spades")},
        {"\nBeyoncé - Halo\r\n", playingText("Beyoncé - Halo")},
        {"Hoppípolla\rSigur Rós\r", playingText("Sigur Rós")},
        {"One\nTwo\r\nThree\n", playingText("Three")},
        // 1 KiB and the rest of the line dropped; the next line whole.
        {QByteArray(1000, 'a') + QByteArray(5000, 'b') + "\nHalo", playingText(QString(1000, 'a') + QString(24, 'b'))},
    };
    std::size_t expected = 0;
    for (const auto &step : steps) {
        sender.write(step.bytes);
        sender.flush();
        if (!step.expected.playing)
            continue;
        ASSERT_TRUE(record.waitForValues(++expected)) << step.bytes.left(40).toStdString();
        EXPECT_EQ(record.values.back(), step.expected) << step.bytes.left(40).toStdString();
    }
    sender.disconnectFromHost();
    ASSERT_TRUE(record.waitForValues(++expected));
    EXPECT_EQ(record.values.back(), playingText("Halo")) << "the last line, ended by the end of the connection";
    EXPECT_EQ(record.values.size(), expected);
}

TEST(ListenTcp, OneConnectionASenderAndNoneFromSendersNotAllowed)
{
    const quint16 port = freeLoopbackPort();
    ListenSource source(setupFor(tcpUrl(port), {"127.0.0.2"}));
    SourceRecord record(source);
    ASSERT_TRUE(source.start());

    QTcpSocket first;
    first.bind(QHostAddress("127.0.0.2"));
    first.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(first.waitForConnected());
    first.write("First\n");
    ASSERT_TRUE(record.waitForValues(1));
    first.write("Half a li");
    ASSERT_TRUE(first.waitForBytesWritten());

    // The playout system comes again: its earlier connection is the one closed.
    QTcpSocket second;
    second.bind(QHostAddress("127.0.0.2"));
    second.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(second.waitForConnected());
    second.write("Second\n");
    ASSERT_TRUE(record.waitForValues(2));
    EXPECT_EQ(record.values[1], playingText("Second")) << "never the half line of the connection replaced";
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.state() == QAbstractSocket::UnconnectedState; }));
    ASSERT_FALSE(record.notes.isEmpty());
    EXPECT_EQ(record.notes[0], "a new connection from 127.0.0.2 replaces its earlier one");

    QTcpSocket stranger;
    stranger.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(stranger.waitForConnected());
    stranger.write("Not on air\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return stranger.state() == QAbstractSocket::UnconnectedState; }));
    ASSERT_TRUE(record.waitForNotes(2));
    EXPECT_EQ(record.notes[1], "dropped a connection from 127.0.0.1: not allowed");
    EXPECT_EQ(record.values.size(), 2u);
}

// A flood of datagrams of non-Latin text: the event loop goes on turning (a timer beside it
// keeps its pace), the latest text arrives, and the note on their charset is said once.
TEST(ListenUdp, AFloodHoldsUpNothingElseAndTheLatestCounts)
{
    const quint16 port = freeLoopbackPort();
    ListenSource source(setupFor(udpUrl(port)));
    SourceRecord record(source);
    ASSERT_TRUE(source.start());
    auto flood = std::make_unique<DatagramFlood>(port);
    int ticks = 0;
    QTimer beside;
    QObject::connect(&beside, &QTimer::timeout, [&] { ++ticks; });
    beside.start(10ms);
    QTest::qWait(1000); // the flood's length, which the timer beside measures
    const int sent = flood->sent();
    flood.reset();
    beside.stop();
    EXPECT_GE(ticks, 30) << "the event loop was held up by " << sent << " datagrams";
    // What the system dropped of the flood is lost; a text after it comes through.
    QUdpSocket sender;
    sender.writeDatagram("Ende", QHostAddress::LocalHost, port);
    EXPECT_TRUE(QTest::qWaitFor([&] { return source.latest() == playingText("Ende"); }, 5000)) << "the latest never came";
    EXPECT_EQ(record.notes.count("the now-playing text is no valid UTF-8: read as Windows-1252"), 1)
        << record.notes.join('\n').toStdString();
}

// Idle connections from other allowed hosts never lock the playout system out: the one
// silent the longest makes room.
TEST(ListenTcp, IdleConnectionsMakeRoomForASenderThatTalks)
{
    const quint16 port = freeLoopbackPort();
    ListenSource source(setupFor(tcpUrl(port), {"127.0.0.0/8"}));
    SourceRecord record(source);
    ASSERT_TRUE(source.start());
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (std::size_t i = 0; i < ListenSource::mostConnections; ++i) {
        idle.push_back(std::make_unique<QTcpSocket>());
        idle.back()->bind(QHostAddress(QStringLiteral("127.0.1.%1").arg(i + 1)));
        idle.back()->connectToHost(QHostAddress::LocalHost, port);
        ASSERT_TRUE(idle.back()->waitForConnected());
    }
    QTcpSocket playout;
    playout.bind(QHostAddress("127.0.0.2"));
    playout.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(playout.waitForConnected());
    playout.write("On air\n");
    ASSERT_TRUE(record.waitForValues(1));
    EXPECT_EQ(record.values[0], playingText("On air"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle.front()->state() == QAbstractSocket::UnconnectedState; }))
        << "the first idle connection, silent the longest, was the one closed";
    EXPECT_EQ(idle.back()->state(), QAbstractSocket::ConnectedState);
}

TEST(ListenUdp, EveryAddressOfIPv6TakesIPv4SendersToo)
{
    const quint16 port = freeLoopbackPort();
    ListenSource source(setupFor(QStringLiteral("udp://[::]:%1").arg(port), {"127.0.0.1"}));
    SourceRecord record(source);
    ASSERT_TRUE(source.start()) << source.errorString().toStdString();
    QUdpSocket sender;
    sender.writeDatagram("Over IPv4", QHostAddress::LocalHost, port);
    ASSERT_TRUE(record.waitForValues(1));
    EXPECT_EQ(record.values[0], playingText("Over IPv4"));
}

TEST(Listen, APortInUseIsAnError)
{
    QUdpSocket holder;
    ASSERT_TRUE(holder.bind(QHostAddress::LocalHost, 0));
    ListenSource source(setupFor(udpUrl(holder.localPort())));
    EXPECT_FALSE(source.start());
    EXPECT_TRUE(source.errorString().startsWith(QStringLiteral("cannot listen on udp://127.0.0.1:%1").arg(holder.localPort())))
        << source.errorString().toStdString();
}

} // namespace
