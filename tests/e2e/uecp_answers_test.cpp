// What the gateway answers the station, as a UECP encoder does: nothing until it is asked to
// answer, a negative answer for an encoder that is down (whose field still arrives once it is
// back), and requests answered from what was sent.

#include "uecp_chain.h"

using namespace std::chrono_literals;
using uecptest::Header;

namespace {

TEST_F(UecpChain, AnswersNothingUntilTheStationAsksForAnswers)
{
    ASSERT_TRUE(startGateway()) << gateway.log().constData();
    playout = station(Link::Tcp);
    ASSERT_TRUE(playout);
    ASSERT_TRUE(playout->send(uecptest::frame({1, 1, 5}, uecptest::piElement(0xC0DE))));
    ASSERT_TRUE(siteA.waitForState([](const QJsonObject &state) { return state["pi"].toString() == "C0DE"; }))
        << gateway.log().constData();

    ASSERT_TRUE(playout->send(uecptest::frame({1, 1, 6}, uecptest::communicationModeElement(spontaneousAnswers))));
    const std::optional<uecptest::ReadFrame> first = playout->nextAnswer();
    ASSERT_TRUE(first) << gateway.log().constData();
    EXPECT_EQ(first->header.sequence, 6) << "the frame sent uni-directionally was answered";

    // Back to one way: the next frame is taken and not answered.
    ASSERT_TRUE(playout->send(uecptest::frame({1, 1, 7}, uecptest::communicationModeElement(uniDirectional))));
    ASSERT_TRUE(playout->send(uecptest::frame({1, 1, 8}, uecptest::piElement(0xC0DF))));
    ASSERT_TRUE(siteA.waitForState([](const QJsonObject &state) { return state["pi"].toString() == "C0DF"; }));
    ASSERT_TRUE(playout->send(uecptest::frame({1, 1, 9}, uecptest::communicationModeElement(spontaneousAnswers))));
    const std::optional<uecptest::ReadFrame> next = playout->nextAnswer();
    ASSERT_TRUE(next);
    EXPECT_TRUE(next->header.sequence == 7 || next->header.sequence == 9)
        << "frame " << int(next->header.sequence) << " answered after the station turned answers off";
    if (next->header.sequence == 7) {
        const std::optional<uecptest::ReadFrame> last = playout->nextAnswer();
        ASSERT_TRUE(last);
        EXPECT_EQ(last->header.sequence, 9);
    }
}

// An encoder that is off gets nothing and its frame a negative answer, said in the log with the
// port's name; the other encoder goes on, and what was asked arrives once the encoder is back.
TEST_F(UecpChain, AnEncoderThatIsDownGetsItsFieldOnceItIsBack)
{
    ASSERT_TRUE(startAnswered(Link::Tcp)) << gateway.log().constData();
    siteB.stop();

    const int refused = ask({1, 2, 2}, uecptest::psElement("BACK  B "));
    EXPECT_GT(refused, ackOk) << "what did not leave is no OK";
    EXPECT_TRUE(gateway.waitForLog(siteB.link().toLocal8Bit())) << gateway.log().constData();
    EXPECT_EQ(ask({1, 1, 3}, uecptest::psElement("STAY  A ")), ackOk)
        << "the encoder that is up is held up";
    EXPECT_TRUE(siteA.waitForState(holdsText("ps", "STAY  A")));

    ASSERT_TRUE(siteB.start()) << siteB.errors().constData();
    EXPECT_TRUE(siteB.waitForState(holdsText("ps", "BACK  B"), 60s)) << gateway.log().constData();
    EXPECT_EQ(siteB.onAir().field("PS"), "\"BACK  B \"");
}

// A station asks what the encoder holds as it connects: the answer is what was sent to that
// address, and a request for something never sent is answered too, not left waiting.
TEST_F(UecpChain, RequestsAreAnsweredFromWhatWasSent)
{
    ASSERT_TRUE(startAnswered(Link::Tcp)) << gateway.log().constData();

    ASSERT_TRUE(playout->send(uecptest::frame({1, 2, 2}, uecptest::requestElement(QByteArray("\x02\x00\x00", 3)))));
    EXPECT_TRUE(answers->to(2)) << "a request for a PS never sent was left unanswered";

    for (const auto &[site, pi, sequence] : {std::tuple {1, quint16(0xC0DE), quint8(3)}, std::tuple {2, quint16(0xC1DF), quint8(4)}})
        ASSERT_EQ(ask({1, site, sequence}, uecptest::piElement(pi)), ackOk);
    struct Case {
        int encoder;
        quint8 sequence;
        quint16 pi;
    };
    for (const Case c : {Case {1, 5, 0xC0DE}, Case {2, 6, 0xC1DF}}) {
        SCOPED_TRACE(c.encoder);
        ASSERT_TRUE(playout->send(
            uecptest::frame({1, c.encoder, c.sequence}, uecptest::requestElement(QByteArray("\x01\x00\x00", 3)))));
        const std::optional<QByteArray> answer = answers->to(c.sequence);
        ASSERT_TRUE(answer) << gateway.log().constData();
        // The PI element: its code, data set and service numbers, then the code high byte first.
        ASSERT_GE(answer->size(), 5) << answer->toHex(' ').constData();
        EXPECT_EQ(quint8(answer->at(0)), 0x01) << answer->toHex(' ').constData();
        EXPECT_EQ(quint8(answer->at(3)) << 8 | quint8(answer->at(4)), c.pi) << answer->toHex(' ').constData();
    }
}

// An element these encoders cannot carry (a programme type name) is answered as unknown and
// said once in the log; nothing of it reaches the line, and the elements beside it go on.
TEST_F(UecpChain, AnElementTheEncoderCannotCarryIsRefusedAndTheRestGoesOn)
{
    ASSERT_TRUE(startAnswered(Link::Tcp)) << gateway.log().constData();
    const QByteArray programmeTypeName = QByteArray("\x3E\x00\x00", 3) + "NAMETEXT";
    for (const auto &[sequence, name] : {std::pair {quint8(2), QByteArray("BESIDE 1")}, std::pair {quint8(3), QByteArray("BESIDE 2")}}) {
        EXPECT_EQ(ask({1, 1, sequence}, programmeTypeName + uecptest::psElement(name)), ackUnknownMessage)
            << gateway.log().constData();
        EXPECT_TRUE(siteA.waitForState(holdsText("ps", name))) << gateway.log().constData();
    }
    EXPECT_FALSE(receivedText(siteA, "NAMETEXT")) << siteA.received().join('|').toStdString();
    const QList<QByteArray> lines = gateway.log().split('\n');
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const QByteArray &line) { return line.contains("PTYN"); }), 1)
        << gateway.log().constData();
}

} // namespace
