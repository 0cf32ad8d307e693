// Frames onto the ports they address, and the answers a station gets: frames written byte by
// byte by the tests' own writer, ports on the transport seam and hand clocks.

#include "support/hand_steady_clock.h"
#include "support/recording_transport.h"
#include "support/uecp_test_frames.h"
#include "commands/command_texts.h"
#include "platform/printable_bytes.h"
#include "tools/uecp/uecp_gateway.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace koltar;
using namespace std::chrono_literals;
using uecptest::Header;

namespace {

class UecpGatewayTest : public ::testing::Test
{
protected:
    // Ports by name, each with its address or none.
    void start(const std::vector<std::pair<QString, std::optional<UecpAddress>>> &ports)
    {
        UecpGatewaySetup setup;
        for (const auto &[device, address] : ports) {
            auto clock = std::make_unique<HandSteadyClock>();
            clocks.push_back(clock.get());
            setup.ports.push_back({.port = {device},
                                   .address = address,
                                   .sending = {.transportFor = transport.factory()},
                                   .log = [](const QByteArray &) {},
                                   .note = [this](const QString &line) { notes << line; },
                                   .clock = std::move(clock),
                                   .recordFolder = dir.path()});
        }
        setup.clock = [] { return QDateTime(QDate(2026, 3, 1), QTime(12, 0, 30), Qt::UTC); };
        setup.note = [this](const QString &line) { notes << line; };
        gateway = std::make_unique<UecpGateway>(std::move(setup));
        peer = gateway->addPeer(QStringLiteral("TCP 127.0.0.1:40000"),
                                [this](const QByteArray &bytes) { answers += bytes; });
    }
    void send(const QByteArray &bytes)
    {
        reader.push(bytes, [this](const UecpFrameRead &read) { gateway->take(peer, read); });
    }
    bool settle()
    {
        return QTest::qWaitFor([&] { return gateway->isIdle(); }, 5000);
    }
    std::vector<uecptest::ReadFrame> answered() const { return uecptest::readFrames(answers); }
    // Every byte each device was sent.
    QByteArray sentTo(const QString &device) const
    {
        QByteArray bytes;
        for (const RecordedCycle &cycle : transport.cycles()) {
            for (const TransportStep &step : cycle.steps) {
                if (cycle.device == device && step.kind == TransportStep::Kind::Write)
                    bytes += step.bytes;
            }
        }
        return bytes;
    }
    void bidirectional() { send(uecptest::frame({0, 0, 0}, uecptest::communicationModeElement(2))); }

    QTemporaryDir dir;
    RecordingTransport transport;
    std::vector<HandSteadyClock *> clocks;
    QStringList notes;
    QByteArray answers;
    std::unique_ptr<UecpGateway> gateway;
    UecpGateway::PeerId peer = 0;
    UecpFrameReader reader;
};

// The encoder's own command for a PI, as the panel sends it.
QByteArray piCommandText(int pi)
{
    return piCommand(QByteArray::number(pi, 16).toUpper());
}

struct RouteCase {
    int site;
    int encoder;
    bool toA; // site 1 encoder 1
    bool toB; // site 2 encoder 1
};

TEST_F(UecpGatewayTest, AFrameGoesToEveryPortItAddressesAndToNoOther)
{
    start({{"A", UecpAddress {1, 1}}, {"B", UecpAddress {2, 1}}, {"Any", std::nullopt}});
    const std::vector<RouteCase> cases {
        {1, 1, true, false}, {2, 1, false, true}, {0, 0, true, true}, {0, 1, true, true},
        {1, 0, true, false}, {2, 2, false, false}, {3, 1, false, false},
    };
    int pi = 0x1000;
    for (const RouteCase &c : cases) {
        ++pi;
        send(uecptest::frame({c.site, c.encoder, 0}, uecptest::piElement(quint16(pi))));
        ASSERT_TRUE(settle());
        const QByteArray command = piCommandText(pi);
        EXPECT_EQ(sentTo("A").endsWith(command), c.toA) << c.site << '.' << c.encoder;
        EXPECT_EQ(sentTo("B").endsWith(command), c.toB) << c.site << '.' << c.encoder;
        // A port without an address answers to every address.
        EXPECT_TRUE(sentTo("Any").endsWith(command)) << c.site << '.' << c.encoder;
    }
}

TEST_F(UecpGatewayTest, AnAcknowledgementComesOnceWhatTheFrameAskedForHasLeftForEveryPort)
{
    start({{"A", UecpAddress {1, 1}}, {"B", UecpAddress {2, 1}}});
    // Uni-directional until the station asks for more: nothing is answered.
    send(uecptest::frame({0, 0, 7}, uecptest::piElement(0xC201)));
    ASSERT_TRUE(settle());
    EXPECT_TRUE(answers.isEmpty());

    bidirectional();
    ASSERT_TRUE(settle());
    answers.clear();
    send(uecptest::frame({0, 0, 42}, uecptest::psElement("RADIO 1 ") + uecptest::programmeTypeElement(10)));
    // Nothing has left yet: the cycles run on the runners' threads.
    EXPECT_TRUE(answers.isEmpty());
    ASSERT_TRUE(settle());
    ASSERT_EQ(answered().size(), 1u);
    EXPECT_EQ(answered()[0].header.sequence, 42);
    EXPECT_EQ(answered()[0].message, uecptest::acknowledgementElement(0));
    EXPECT_TRUE(sentTo("A").contains("RADIO 1"));
    EXPECT_TRUE(sentTo("B").contains("RADIO 1"));

    // A frame for no port here is no business of these encoders: no answer.
    answers.clear();
    send(uecptest::frame({9, 9, 43}, uecptest::piElement(0xC202)));
    ASSERT_TRUE(settle());
    EXPECT_TRUE(answers.isEmpty());
}

TEST_F(UecpGatewayTest, APortThatIsDownGetsANegativeAnswerAndTheFieldWhenBack)
{
    start({{"A", UecpAddress {1, 1}}, {"B", UecpAddress {2, 1}}});
    bidirectional();
    ASSERT_TRUE(settle());
    answers.clear();
    transport.answerNextOpen(PortFailure {PortFailureKind::NoSuchDevice, "A", "No such file or directory"});
    send(uecptest::frame({1, 1, 5}, uecptest::piElement(0xC201)));
    ASSERT_TRUE(settle());
    ASSERT_EQ(answered().size(), 1u);
    EXPECT_EQ(answered()[0].message, uecptest::acknowledgementElement(2, 5));
    EXPECT_TRUE(notes.filter("A is down: frame 5").size() == 1) << notes.join('\n').toStdString();

    // While it is down, the next frames are answered at once, said once, and only the latest
    // value waits.
    answers.clear();
    for (int i = 0; i < 50; ++i)
        send(uecptest::frame({0, 0, 6}, uecptest::piElement(quint16(0xC100 + i))));
    send(uecptest::frame({0, 0, 6}, uecptest::piElement(0xC202)));
    ASSERT_TRUE(settle());
    ASSERT_EQ(answered().size(), 51u);
    EXPECT_EQ(answered().back().message, uecptest::acknowledgementElement(2, 6));
    EXPECT_EQ(notes.filter("A is down").size(), 1) << notes.join('\n').toStdString();
    EXPECT_TRUE(sentTo("B").endsWith(piCommandText(0xC202)));
    EXPECT_TRUE(sentTo("A").isEmpty());

    clocks[0]->advance(10s);
    ASSERT_TRUE(settle());
    EXPECT_EQ(sentTo("A"), piCommandText(0xC202));
}

TEST_F(UecpGatewayTest, OddFramesAreAnsweredWithTheirCodeAndSaidOnceAKind)
{
    start({{"A", std::nullopt}});
    bidirectional();
    ASSERT_TRUE(settle());
    answers.clear();
    const QByteArray message = uecptest::piElement(0xC201);
    const QByteArray badCrc = uecptest::frameWith({1, 1, 9}, message, quint8(message.size()), 0x1234);
    send(badCrc);
    send(badCrc);
    // An element these encoders cannot carry: PTYN.
    const QByteArray ptyn = uecptest::bytes({0x3E, 0, 0}) + QByteArray("POPMUSIC");
    send(uecptest::frame({1, 1, 10}, ptyn));
    send(uecptest::frame({1, 1, 11}, ptyn));
    ASSERT_TRUE(settle());
    const auto frames = answered();
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0].message, uecptest::acknowledgementElement(1, 9));
    EXPECT_EQ(frames[1].message, uecptest::acknowledgementElement(1, 9));
    EXPECT_EQ(frames[2].message, uecptest::acknowledgementElement(3, 10));
    EXPECT_EQ(frames[3].message, uecptest::acknowledgementElement(3, 11));
    EXPECT_EQ(notes.filter("refused (CRC error)").size(), 1) << notes.join('\n').toStdString();
    EXPECT_EQ(notes.filter("element 0x3e").size(), 1) << notes.join('\n').toStdString();
    EXPECT_TRUE(transport.cycles().empty());
}

TEST_F(UecpGatewayTest, RequestsAreAnsweredFromWhatWasSentInEveryMode)
{
    start({{"A", UecpAddress {3, 4}}});
    // Asked before anything was sent, as a client asks when it connects: told so, not left waiting.
    send(uecptest::frame({3, 4, 1}, uecptest::requestElement(uecptest::bytes({0x01, 0, 0}))));
    send(uecptest::frame({3, 4, 2}, uecptest::requestElement(uecptest::bytes({0x1C}))));
    send(uecptest::frame({3, 4, 3}, uecptest::requestElement(uecptest::bytes({0x1E}))));
    ASSERT_TRUE(settle());
    auto frames = answered();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].message, uecptest::acknowledgementElement(9, 1));
    EXPECT_EQ(frames[1].message, uecptest::dataSetSelectElement(1));
    EXPECT_EQ(frames[2].message, uecptest::bytes({0x1E, 1}));
    EXPECT_EQ(frames[0].header.site, 3);
    EXPECT_EQ(frames[0].header.encoder, 4);

    send(uecptest::frame({3, 4, 4}, uecptest::piElement(0xD3A1) + uecptest::trafficElement(false, true)));
    ASSERT_TRUE(settle());
    answers.clear();
    send(uecptest::frame({3, 4, 5}, uecptest::requestElement(uecptest::bytes({0x01, 0, 0}))));
    send(uecptest::frame({3, 4, 6}, uecptest::requestElement(uecptest::bytes({0x03, 0, 0}))));
    send(uecptest::frame({3, 4, 7}, uecptest::requestElement(uecptest::bytes({0x02, 0, 0}))));
    ASSERT_TRUE(settle());
    frames = answered();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].message, uecptest::piElement(0xD3A1));
    EXPECT_EQ(frames[1].message, uecptest::trafficElement(false, true));
    EXPECT_EQ(frames[2].message, uecptest::acknowledgementElement(9, 7));
}

TEST_F(UecpGatewayTest, AFloodOfFramesEndsWithTheLastValueAndEveryFrameAnswered)
{
    start({{"A", std::nullopt}});
    bidirectional();
    ASSERT_TRUE(settle());
    answers.clear();
    for (int i = 0; i < 1000; ++i) {
        const QByteArray name = QByteArray::number(i).rightJustified(8, '0');
        send(uecptest::frame({0, 0, quint8(i % 255 + 1)}, uecptest::psElement(name)));
    }
    ASSERT_TRUE(settle());
    // The first name at once, the 999 after it as one value.
    EXPECT_EQ(transport.cycles().size(), 2u);
    EXPECT_TRUE(sentTo("A").contains("00000999")) << printableBytes(sentTo("A").right(200)).constData();
    const auto frames = answered();
    ASSERT_EQ(frames.size(), 1000u);
    for (const auto &frame : frames)
        EXPECT_EQ(frame.message, uecptest::acknowledgementElement(0));
}

} // namespace

namespace {

struct FloodCase {
    const char *name;
    bool floodIsAnswered; // the flooding peer asked for a bi-directional mode
};

class UecpGatewayFloodTest : public UecpGatewayTest, public ::testing::WithParamInterface<FloodCase>
{
};

// While the port is still opening, one peer floods past what may wait for it: only that peer
// hears, at once, that there is no room, for frames that were indeed not taken; another peer's
// frame waits and is answered as what it asked for leaves. A peer answered nothing keeps
// nothing waiting.
TEST_P(UecpGatewayFloodTest, AFloodFillsOnlyItsOwnRoomForWaiting)
{
    start({{"A", std::nullopt}});
    if (GetParam().floodIsAnswered)
        bidirectional();
    QByteArray otherAnswers;
    const UecpGateway::PeerId other = gateway->addPeer(QStringLiteral("TCP 127.0.0.1:40001"),
                                                       [&](const QByteArray &bytes) { otherAnswers += bytes; });
    UecpFrameReader otherReader;
    const auto sendFromOther = [&](const QByteArray &bytes) {
        otherReader.push(bytes, [&](const UecpFrameRead &read) { gateway->take(other, read); });
    };
    sendFromOther(uecptest::frame({0, 0, 0}, uecptest::communicationModeElement(2)));
    ASSERT_TRUE(settle());
    answers.clear();
    otherAnswers.clear();
    transport.holdOpens();
    const std::size_t sent = UecpGateway::mostWaitingPerPeer + 76;
    for (std::size_t i = 0; i < sent; ++i)
        send(uecptest::frame({0, 0, quint8(i % 255 + 1)}, uecptest::piElement(quint16(0x1000 + i))));
    sendFromOther(uecptest::frame({0, 0, 200}, uecptest::psElement("OTHER   ")));
    EXPECT_TRUE(otherAnswers.isEmpty());
    const std::size_t taken = GetParam().floodIsAnswered ? UecpGateway::mostWaitingPerPeer : sent;
    auto frames = answered();
    ASSERT_EQ(frames.size(), GetParam().floodIsAnswered ? sent - taken : 0u);
    for (const auto &frame : frames)
        EXPECT_EQ(frame.message, uecptest::acknowledgementElement(11, frame.header.sequence));
    EXPECT_EQ(notes.filter("wait for their ports").size(), GetParam().floodIsAnswered ? 1 : 0)
        << notes.join('\n').toStdString();

    transport.release();
    ASSERT_TRUE(settle());
    const auto otherFrames = uecptest::readFrames(otherAnswers);
    ASSERT_EQ(otherFrames.size(), 1u);
    EXPECT_EQ(otherFrames[0].header.sequence, 200);
    EXPECT_EQ(otherFrames[0].message, uecptest::acknowledgementElement(0));
    EXPECT_TRUE(sentTo("A").contains("OTHER"));
    frames = answered();
    ASSERT_EQ(frames.size(), GetParam().floodIsAnswered ? sent : 0u);
    const auto ok = std::count_if(frames.begin(), frames.end(), [](const uecptest::ReadFrame &frame) {
        return frame.message == uecptest::acknowledgementElement(0);
    });
    EXPECT_EQ(std::size_t(ok), GetParam().floodIsAnswered ? taken : 0u);
    // The latest value taken is on the line; none answered with no room ever is.
    EXPECT_TRUE(sentTo("A").contains(piCommandText(int(0x1000 + taken - 1))));
    for (std::size_t i = taken; i < sent; ++i)
        EXPECT_FALSE(sentTo("A").contains(piCommandText(int(0x1000 + i)))) << i;
}

INSTANTIATE_TEST_SUITE_P(Floods, UecpGatewayFloodTest,
                         ::testing::Values(FloodCase {"Answered", true}, FloodCase {"Unanswered", false}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
