// Lines from playout systems over UDP and TCP on loopback, from senders that
// are allowed and from others, as the test's own sockets send them.

#include "outside_program.h"
#include "source_record.h"
#include "tools/now_playing/listen_source.h"

#include <QTcpSocket>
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

    sender.write("Motörhead - Ace ");
    sender.flush();
    sender.write("of Spades\r\nBeyoncé - Halo\n");
    ASSERT_TRUE(record.waitForValues(2));
    EXPECT_EQ(record.values[0], playingText("Motörhead - Ace of Spades"));
    EXPECT_EQ(record.values[1], playingText("Beyoncé - Halo"));

    // 1 KiB and the rest of the line dropped; the next line whole.
    sender.write(QByteArray(1000, 'a') + QByteArray(5000, 'b') + "\nSigur Rós");
    ASSERT_TRUE(record.waitForValues(3));
    EXPECT_EQ(record.values[2], playingText(QString(1000, 'a') + QString(24, 'b')));
    sender.disconnectFromHost();
    ASSERT_TRUE(record.waitForValues(4));
    EXPECT_EQ(record.values[3], playingText("Sigur Rós")) << "the last line, ended by the end of the connection";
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

    // The playout system comes again: its earlier connection is the one closed.
    QTcpSocket second;
    second.bind(QHostAddress("127.0.0.2"));
    second.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(second.waitForConnected());
    second.write("Second\n");
    ASSERT_TRUE(record.waitForValues(2));
    EXPECT_EQ(record.values[1], playingText("Second"));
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
