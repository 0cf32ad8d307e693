// What a link does to frames on the way, and what a broken or hostile station sends: frames
// cut anywhere and bytes between them still make the frames; a damaged frame is answered with
// its fault's code and nothing of it reaches the air; a flood on one connection holds back no
// other station's frame.

#include "support/uecp_flood.h"
#include "uecp_chain.h"

#include <QTest>

using namespace std::chrono_literals;
using uecptest::Header;

namespace {

// A frame cut at `cuts` byte positions, each piece sent on its own: a TCP write, a datagram,
// a write on the line.
bool sendInPieces(UecpClient &client, const QByteArray &bytes, std::initializer_list<qsizetype> cuts)
{
    qsizetype from = 0;
    for (const qsizetype cut : cuts) {
        if (!client.send(bytes.mid(from, cut - from)))
            return false;
        from = cut;
    }
    return client.send(bytes.mid(from));
}

// A frame cut across TCP reads, datagrams or writes on the line is one frame.
TEST_P(UecpChainOnLink, FramesCutAnywhereWithBytesBetweenThem)
{
    ASSERT_TRUE(startAnswered(GetParam())) << gateway.log().constData();

    // Cut after the start byte, in the address, in a stuffed pair (the CRC of this frame or the PI
    // 0xFEFF is stuffed), and before the stop byte.
    const QByteArray cutFrame = uecptest::frame({1, 1, 2}, uecptest::piElement(0xFEFF));
    const qsizetype pair = cutFrame.indexOf('\xFD');
    ASSERT_GT(pair, 3);
    ASSERT_TRUE(sendInPieces(*playout, cutFrame, {1, 2, pair + 1, cutFrame.size() - 1}));
    EXPECT_EQ(answers->ackCode(2), ackOk) << gateway.log().constData();

    // Noise before, between and after frames: no start byte in it, a stop byte among it.
    const QByteArray noise("\x00\x41\xFF\x0D\x0A\xFD\x13", 7);
    ASSERT_TRUE(playout->send(noise + uecptest::frame({1, 1, 3}, uecptest::psElement("NOISE OK")) + noise +
                              uecptest::frame({1, 1, 4}, uecptest::radiotextElement("Between the noise\r")) + noise));
    EXPECT_EQ(answers->ackCode(3), ackOk);
    EXPECT_EQ(answers->ackCode(4), ackOk);

    const QString pi = "FEFF";
    ASSERT_TRUE(siteA.waitForState([&](const QJsonObject &state) {
        return state["pi"].toString() == pi && holdsText("ps", "NOISE OK")(state) &&
               holdsText("rt", "Between the noise")(state);
    })) << gateway.log().constData();
    const OnAir onAir = siteA.onAir();
    EXPECT_EQ(onAir.field("PI"), pi) << onAir.shown.toStdString();
    EXPECT_EQ(onAir.field("PS"), "\"NOISE OK\"");
    EXPECT_EQ(onAir.field("RT"), "\"Between the noise\"");
}

// The frame's bytes from the start byte to the stop byte, with `replace` put in place of the
// stuffed bytes from `at` on.
QByteArray withStuffing(const QByteArray &frame, qsizetype at, const QByteArray &replace)
{
    QByteArray damaged = frame;
    damaged.replace(at, replace.size(), replace);
    return damaged;
}

TEST_F(UecpChain, ADamagedFrameIsAnsweredWithItsFaultAndNothingOfItGoesOnAir)
{
    const QByteArray message = uecptest::radiotextElement("DAMAGED\r");
    const auto covered = [&](quint8 sequence, quint8 length) {
        return uecptest::crcCovered({1, 1, sequence}, length, message);
    };
    struct Case {
        const char *name;
        quint8 sequence;
        QByteArray bytes;
        int code;
    };
    const auto length = quint8(message.size());
    const Case cases[] = {
        {"a CRC one bit off", 10,
         uecptest::frameWith({1, 1, 10}, message, length, quint16(uecptest::crcBitByBit(covered(10, length)) ^ 1)),
         ackCrcError},
        {"an escape byte followed by 0x03", 11,
         withStuffing(uecptest::frame({1, 1, 11}, message), 6, QByteArray("\xFD\x03", 2)), ackBadStuffing},
        {"a length past the message", 12,
         uecptest::frameWith({1, 1, 12}, message, quint8(length + 4), uecptest::crcBitByBit(covered(12, length + 4))),
         ackFieldLengthError},
        {"a length short of the message", 13,
         uecptest::frameWith({1, 1, 13}, message, quint8(length - 2), uecptest::crcBitByBit(covered(13, length - 2))),
         ackFieldLengthError},
        // Longer than any frame can be: a message of 255 bytes and far more.
        {"a frame longer than any", 14,
         uecptest::frameWith({1, 1, 14}, message + QByteArray(700, 'x'), 255, 0), ackFieldLengthError},
    };
    ASSERT_TRUE(startAnswered(Link::Tcp)) << gateway.log().constData();

    quint8 good = 100;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(playout->send(c.bytes));
        EXPECT_EQ(answers->ackCode(c.sequence), c.code) << gateway.log().constData();
        // The link goes on: the next frame is taken whole.
        const QByteArray text = QByteArray("After ") + c.name;
        EXPECT_EQ(ask({1, 1, good++}, uecptest::radiotextElement(text + '\r')), ackOk);
        EXPECT_TRUE(siteA.waitForState(holdsText("rt", text))) << gateway.log().constData();
    }
    EXPECT_FALSE(receivedText(siteA, "DAMAGED")) << siteA.received().join('|').toStdString();
    EXPECT_FALSE(receivedText(siteB, "DAMAGED"));
    EXPECT_FALSE(siteA.onAir().field("RT").contains("DAMAGED"));
}

// One station floods its connection with frames as fast as the kernel takes them, answers
// unasked; another's frame still reaches its encoder while the flood goes on and is answered
// OK, and once the flood ends the flood's last value is the one on air.
TEST_F(UecpChain, AFloodOnOneConnectionHoldsBackNoOtherFrame)
{
    ASSERT_TRUE(startGateway()) << gateway.log().constData();
    UecpFlood flood(tcpPort, [](int n) {
        return uecptest::frame({1, 1, quint8(n)},
                               uecptest::radiotextElement(QByteArray("Flood ") + QByteArray::number(n) + '\r'));
    });
    ASSERT_TRUE(flood.connected());
    ASSERT_TRUE(QTest::qWaitFor([&] { return flood.framesSent() > 1000; }, 30000));

    // The other station is answered for what it asked, as if no flood were on.
    ASSERT_TRUE(connectAnswered(Link::Tcp)) << gateway.log().constData();
    EXPECT_EQ(ask({1, 2, 2}, uecptest::psElement("NOT HELD")), ackOk) << gateway.log().constData();
    EXPECT_TRUE(siteB.waitForState(holdsText("ps", "NOT HELD"))) << gateway.log().constData();
    EXPECT_FALSE(flood.failed()) << "the gateway closed the flooding connection: " << gateway.log().constData();
    flood.stop();

    const QByteArray last = QByteArray("Flood ") + QByteArray::number(flood.framesSent());
    EXPECT_TRUE(siteA.waitForState(holdsText("rt", last), 60s))
        << "last " << last.constData() << ", on the encoder " << siteA.state()["rt"].toObject()["text"].toString().toStdString();
    EXPECT_EQ(siteA.onAir().field("RT"), '"' + QString::fromLatin1(last) + '"');
}

} // namespace
