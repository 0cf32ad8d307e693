// The gateway's inputs against peers on loopback and a pseudo-terminal: frames split across
// reads, clients and datagram senders with framing states of their own, a client that
// stops mid-frame, senders not allowed, and the station's serial line.

#include "support/hand_steady_clock.h"
#include "support/pseudo_terminal.h"
#include "support/uecp_test_frames.h"
#include "tools/uecp/serial_line_input.h"
#include "tools/uecp/uecp_inputs.h"

#include <QNetworkDatagram>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>
#include <QUdpSocket>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace koltar;
using namespace std::chrono_literals;

namespace {

ListenSetup loopback(ListenSetup::Protocol protocol, std::vector<std::pair<QHostAddress, int>> allowFrom = {})
{
    ListenSetup setup;
    setup.protocol = protocol;
    setup.address = QHostAddress(QHostAddress::LocalHost);
    setup.port = 0; // any free one
    setup.allowFrom = std::move(allowFrom);
    return setup;
}

// The commands each frame became, as a dry run prints them.
class UecpInputsTest : public ::testing::Test
{
protected:
    void start(UecpOptions options, UecpInputBounds bounds = {})
    {
        UecpGatewaySetup setup;
        UecpPortSetup port;
        port.sending.dryRun = true;
        port.log = [this](const QByteArray &line) { printed << line; };
        port.note = [this](const QString &line) { notes << line; };
        port.clock = std::make_unique<HandSteadyClock>();
        port.recordFolder = dir.path();
        setup.ports.push_back(std::move(port));
        setup.note = [this](const QString &line) { notes << line; };
        gateway = std::make_unique<UecpGateway>(std::move(setup));
        auto clock = std::make_unique<HandSteadyClock>();
        inputClock = clock.get();
        inputs = std::make_unique<UecpInputs>(options, *gateway, [this](const QString &line) { notes << line; },
                                              bounds, std::move(clock));
        ASSERT_TRUE(inputs->start()) << notes.join('\n').toStdString();
    }
    // A TCP input on a free loopback port, and a client connected to it.
    void startTcp(QTcpSocket &client, UecpInputBounds bounds = {},
                  std::vector<std::pair<QHostAddress, int>> allowFrom = {})
    {
        UecpOptions options;
        options.tcp = loopback(ListenSetup::Protocol::Tcp, std::move(allowFrom));
        start(options, bounds);
        client.connectToHost(QHostAddress::LocalHost, inputs->tcpPort());
        ASSERT_TRUE(client.waitForConnected(5000));
    }
    bool disconnected(const QTcpSocket &client) const
    {
        return QTest::qWaitFor([&] { return client.state() == QAbstractSocket::UnconnectedState; }, 5000);
    }
    bool printedCount(qsizetype count) const
    {
        return QTest::qWaitFor([&] { return printed.size() >= count; }, 5000);
    }

    QTemporaryDir dir;
    QList<QByteArray> printed;
    QStringList notes;
    std::unique_ptr<UecpGateway> gateway;
    std::unique_ptr<UecpInputs> inputs;
    HandSteadyClock *inputClock = nullptr; // the inputs'
};

const QByteArray modeBidirectional = uecptest::communicationModeElement(2);

TEST_F(UecpInputsTest, TcpClientsEachKeepTheirOwnFramingStateAcrossSplitReads)
{
    UecpOptions options;
    options.tcp = loopback(ListenSetup::Protocol::Tcp);
    // A few bytes a turn: every frame is read in pieces.
    start(options, UecpInputBounds {.bytesATurn = 5});
    QTcpSocket first;
    QTcpSocket second;
    first.connectToHost(QHostAddress::LocalHost, inputs->tcpPort());
    second.connectToHost(QHostAddress::LocalHost, inputs->tcpPort());
    ASSERT_TRUE(first.waitForConnected(5000));
    ASSERT_TRUE(second.waitForConnected(5000));

    const QByteArray psFrame = uecptest::frame({0, 0, 21}, modeBidirectional + uecptest::psElement("FIRST   "));
    first.write(psFrame.left(psFrame.size() / 2));
    ASSERT_TRUE(first.waitForBytesWritten(5000));
    // Garbage between frames is skipped; the second client's frame does not join the first's.
    second.write(QByteArray("noise\x01\x02", 7) + uecptest::frame({0, 0, 0}, uecptest::piElement(0xC201)));
    ASSERT_TRUE(printedCount(1));
    EXPECT_EQ(printed[0], "PI194,1\\r");
    first.write(psFrame.mid(psFrame.size() / 2));
    ASSERT_TRUE(printedCount(2));
    EXPECT_EQ(printed[1], "PSFIRST   \\r");

    // Only the first asked for answers.
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.bytesAvailable() > 0; }, 5000));
    const auto answers = uecptest::readFrames(first.readAll());
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].header.sequence, 21);
    EXPECT_EQ(answers[0].message, uecptest::acknowledgementElement(0));
    EXPECT_EQ(second.bytesAvailable(), 0);
}

TEST_F(UecpInputsTest, AFloodHandsBackToTheEventLoopBetweenTurns)
{
    QTcpSocket client;
    startTcp(client, UecpInputBounds {.bytesATurn = 256});
    constexpr int frames = 2000;
    QByteArray flood;
    for (int i = 0; i < frames; ++i)
        flood += uecptest::frame({0, 0, 0}, uecptest::musicSpeechElement(i % 2 == 0));
    // A timer of the same event loop: it has turns in the middle of the flood, not only after it.
    bool turnMidFlood = false;
    QTimer other;
    QObject::connect(&other, &QTimer::timeout, [&] {
        turnMidFlood = turnMidFlood || (printed.size() > 0 && printed.size() < frames);
    });
    other.start(0);
    client.write(flood);
    ASSERT_TRUE(printedCount(frames));
    EXPECT_TRUE(turnMidFlood);
    EXPECT_EQ(printed.back(), "MS0\\r");
}

TEST_F(UecpInputsTest, AClientThatStopsInTheMiddleOfAFrameIsDroppedAfterTheDeadline)
{
    QTcpSocket client;
    startTcp(client, UecpInputBounds {.midFrame = 200ms});
    client.write(uecptest::frame({0, 0, 0}, uecptest::piElement(0xC201)).left(4));
    ASSERT_TRUE(disconnected(client));
    EXPECT_EQ(notes.filter("stopped in the middle of a frame").size(), 1) << notes.join('\n').toStdString();
    EXPECT_TRUE(printed.isEmpty());
}

TEST_F(UecpInputsTest, AClientWhoseAnswersOutgrowTheirBoundIsDropped)
{
    QTcpSocket client;
    startTcp(client, UecpInputBounds {.pendingAnswers = 64});
    // A hundred requests in one go: their answers, ten bytes or more each, wait in one turn.
    QByteArray requests = uecptest::frame({0, 0, 1}, modeBidirectional);
    for (int i = 0; i < 100; ++i)
        requests += uecptest::frame({0, 0, quint8(i + 2)}, uecptest::requestElement(uecptest::bytes({0x1C})));
    client.write(requests);
    ASSERT_TRUE(disconnected(client));
    EXPECT_EQ(notes.filter("does not read its answers").size(), 1) << notes.join('\n').toStdString();
    EXPECT_LT(client.readAll().size(), 64 + 16);
}

TEST_F(UecpInputsTest, SendersNotAllowedAreTurnedAway)
{
    QTcpSocket client;
    startTcp(client, {}, {QHostAddress::parseSubnet("10.0.0.0/8")});
    client.write(uecptest::frame({0, 0, 0}, uecptest::piElement(0xC201)));
    ASSERT_TRUE(disconnected(client));
    EXPECT_EQ(notes.filter("not among --allow-from").size(), 1) << notes.join('\n').toStdString();
    EXPECT_TRUE(printed.isEmpty());
}

// A device server that carries a serial line over UDP cuts its frames where it likes: each
// sender has its own frame begun, joined by its next datagrams and by no other sender's.
TEST_F(UecpInputsTest, EachSendersDatagramsMakeItsFramesAndItsAnswersGoBackToIt)
{
    UecpOptions options;
    options.udp = loopback(ListenSetup::Protocol::Udp);
    start(options);
    QUdpSocket station;
    QUdpSocket other;
    ASSERT_TRUE(station.bind(QHostAddress::LocalHost, 0));
    ASSERT_TRUE(other.bind(QHostAddress::LocalHost, 0));
    const auto send = [&](QUdpSocket &from, const QByteArray &bytes) {
        from.writeDatagram(bytes, QHostAddress::LocalHost, inputs->udpPort());
    };
    send(station, uecptest::frame({0, 0, 1}, modeBidirectional));
    const QByteArray piFrame = uecptest::frame({0, 0, 2}, uecptest::piElement(0xC201));
    send(station, piFrame.left(5));
    // Another sender's whole frame between the pieces neither joins nor breaks them.
    send(other, uecptest::frame({0, 0, 7}, uecptest::piElement(0xC203)));
    ASSERT_TRUE(printedCount(1));
    send(station, piFrame.mid(5));
    send(station, uecptest::frame({0, 0, 3}, uecptest::piElement(0xC202)));
    ASSERT_TRUE(printedCount(3));
    EXPECT_EQ(printed, (QList<QByteArray> {"PI194,3\\r", "PI194,1\\r", "PI194,2\\r"}));

    QByteArray answers;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            while (station.hasPendingDatagrams())
                answers += station.receiveDatagram().data();
            return uecptest::readFrames(answers).size() >= 3;
        },
        5000));
    const auto frames = uecptest::readFrames(answers);
    ASSERT_EQ(frames.size(), 3u);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].header.sequence, i + 1);
        EXPECT_EQ(frames[i].message, uecptest::acknowledgementElement(0));
    }
    // The other sender asked for no answers: it gets none.
    EXPECT_FALSE(other.hasPendingDatagrams());
}

// A piece that comes after the sender fell silent mid-frame is not joined to the frame begun.
TEST_F(UecpInputsTest, ADatagramAfterALongSilenceStartsNoPartOfTheFrameBegun)
{
    UecpOptions options;
    options.udp = loopback(ListenSetup::Protocol::Udp);
    start(options, UecpInputBounds {.midFrame = 5s});
    QUdpSocket station;
    ASSERT_TRUE(station.bind(QHostAddress::LocalHost, 0));
    const auto send = [&](const QByteArray &bytes) {
        station.writeDatagram(bytes, QHostAddress::LocalHost, inputs->udpPort());
    };
    const QByteArray piFrame = uecptest::frame({0, 0, 2}, uecptest::piElement(0xC201));
    // A whole frame before the piece shows when the datagram has been read.
    send(uecptest::frame({0, 0, 1}, uecptest::piElement(0xC203)) + piFrame.left(5));
    ASSERT_TRUE(printedCount(1));
    inputClock->advance(5001ms);
    send(piFrame.mid(5));
    send(uecptest::frame({0, 0, 3}, uecptest::piElement(0xC202)));
    ASSERT_TRUE(printedCount(2));
    EXPECT_EQ(printed, (QList<QByteArray> {"PI194,3\\r", "PI194,2\\r"}));
    EXPECT_EQ(notes.filter("a frame left unfinished").size(), 1) << notes.join('\n').toStdString();
}

TEST_F(UecpInputsTest, TheStationsSerialLineIsReadAndAnswered)
{
    PseudoTerminal line;
    UecpOptions options;
    options.serial = line.slavePath();
    options.serialSpeed = 19200;
    start(options);
    const QByteArray frames = uecptest::frame({0, 0, 8}, modeBidirectional + uecptest::musicSpeechElement(true));
    ASSERT_EQ(::write(line.masterFd(), frames.constData(), std::size_t(frames.size())), frames.size());
    ASSERT_TRUE(printedCount(1));
    EXPECT_EQ(printed[0], "MS1\\r");
    ASSERT_TRUE(line.waitUntil([](const QByteArray &bytes) { return !uecptest::readFrames(bytes).empty(); }));
    const auto answers = uecptest::readFrames(line.received());
    EXPECT_EQ(answers[0].header.sequence, 8);
    EXPECT_EQ(answers[0].message, uecptest::acknowledgementElement(0));

    // Held while the gateway runs: another program cannot open the line.
    SerialLineInput other(line.slavePath(), 9600);
    const auto refused = other.open();
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->contains(line.slavePath())) << refused->toStdString();
}

// A quiet line is no hang-up: the rest of a frame written a moment later is read as soon as it
// comes, not after the rest a line whose other side has gone is given (an hour here).
TEST(SerialLineInputTest, AQuietLineIsReadOnAsSoonAsMoreComes)
{
    PseudoTerminal line;
    SerialLineInput input(line.slavePath(), 19200, std::chrono::hours(1));
    ASSERT_FALSE(input.open());
    QByteArray got;
    QObject::connect(&input, &SerialLineInput::received, [&](QByteArrayView bytes) { got += bytes.toByteArray(); });
    const QByteArray frame = uecptest::frame({0, 0, 1}, uecptest::piElement(0xC201));
    for (const QByteArray &piece : {frame.left(4), frame.mid(4)}) {
        const qsizetype before = got.size();
        ASSERT_EQ(::write(line.masterFd(), piece.constData(), std::size_t(piece.size())), piece.size());
        ASSERT_TRUE(QTest::qWaitFor([&] { return got.size() >= before + piece.size(); }, 5000)) << got.toHex().toStdString();
    }
    EXPECT_EQ(got, frame);
}

// A line that stops in the middle of a frame has its half frame dropped after the deadline:
// the rest, when it comes, is no frame, and what follows is read as it should be.
TEST_F(UecpInputsTest, ASerialLineThatStopsInTheMiddleOfAFrameHasItsHalfFrameDropped)
{
    PseudoTerminal line;
    UecpOptions options;
    options.serial = line.slavePath();
    options.serialSpeed = 19200;
    start(options, UecpInputBounds {.midFrame = 200ms});
    const auto send = [&](const QByteArray &bytes) {
        ASSERT_EQ(::write(line.masterFd(), bytes.constData(), std::size_t(bytes.size())), bytes.size());
    };
    const QByteArray piFrame = uecptest::frame({0, 0, 2}, uecptest::piElement(0xC201));
    send(piFrame.left(5));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !notes.filter("stopped in the middle of a frame").isEmpty(); }, 5000))
        << notes.join('\n').toStdString();
    send(piFrame.mid(5));
    send(uecptest::frame({0, 0, 3}, uecptest::musicSpeechElement(true)));
    ASSERT_TRUE(printedCount(1));
    EXPECT_EQ(printed, QList<QByteArray> {"MS1\\r"});
    EXPECT_EQ(notes.filter("stopped in the middle of a frame").size(), 1) << notes.join('\n').toStdString();
}

} // namespace
