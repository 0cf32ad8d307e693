#include "uecp/uecp_frame_reader.h"
#include "support/uecp_test_frames.h"

#include <gtest/gtest.h>

#include <string>

using namespace koltar;
using uecptest::Header;

namespace {

// Each outcome in one line, so that a whole stream compares at once.
std::string said(const UecpFrameRead &read)
{
    if (const auto *frame = std::get_if<UecpFrame>(&read)) {
        return "frame " + std::to_string(frame->address.site) + "." + std::to_string(frame->address.encoder)
               + " #" + std::to_string(frame->sequence) + " " + frame->message.toHex().toStdString();
    }
    const auto &refused = std::get<UecpFrameRefused>(read);
    std::string line = "refused " + std::to_string(static_cast<int>(refused.code));
    if (refused.address)
        line += " " + std::to_string(refused.address->site) + "." + std::to_string(refused.address->encoder);
    if (refused.sequence)
        line += " #" + std::to_string(*refused.sequence);
    return line;
}

std::vector<std::string> readAll(UecpFrameReader &reader, const QByteArray &bytes)
{
    std::vector<std::string> outcomes;
    reader.push(bytes, [&](const UecpFrameRead &read) { outcomes.push_back(said(read)); });
    return outcomes;
}

std::vector<std::string> readAll(const QByteArray &bytes)
{
    UecpFrameReader reader;
    return readAll(reader, bytes);
}

using uecptest::bytes;

const QByteArray psMessage = uecptest::psElement("RADIO 5 ");
const QByteArray good = uecptest::frame({3, 5, 7}, psMessage);
const std::string goodSaid = "frame 3.5 #7 " + psMessage.toHex().toStdString();

// A stream with frames whose bytes need stuffing, garbage and a refused frame between them.
QByteArray mixedStream()
{
    return QByteArray("noise\r\n") + uecptest::frame({1023, 63, 0xFF}, uecptest::piElement(0xFEFF))
           + bytes({0xFF, 0x00, 0xFD}) + good
           + uecptest::frameWith({2, 2, 9}, uecptest::piElement(0x1234), 5, 0x0000)
           + uecptest::frame({0, 0, 0}, {}) + QByteArray("tail");
}

const std::vector<std::string> mixedSaid = {
    "frame 1023.63 #255 " + uecptest::piElement(0xFEFF).toHex().toStdString(),
    goodSaid,
    "refused 1 2.2 #9",
    "frame 0.0 #0 ",
};

TEST(UecpFrameReader, ReadsFramesAmongGarbage)
{
    EXPECT_EQ(readAll(mixedStream()), mixedSaid);
}

TEST(UecpFrameReader, ReadsTheSameFramesWhateverTheSplit)
{
    const QByteArray stream = mixedStream();
    {
        UecpFrameReader reader;
        std::vector<std::string> outcomes;
        for (char byte : stream) {
            const auto more = readAll(reader, QByteArray(1, byte));
            outcomes.insert(outcomes.end(), more.begin(), more.end());
        }
        EXPECT_EQ(outcomes, mixedSaid) << "a byte at a time";
    }
    for (qsizetype cut = 0; cut <= stream.size(); ++cut) {
        UecpFrameReader reader;
        auto outcomes = readAll(reader, stream.first(cut));
        const auto rest = readAll(reader, stream.sliced(cut));
        outcomes.insert(outcomes.end(), rest.begin(), rest.end());
        EXPECT_EQ(outcomes, mixedSaid) << "cut after " << cut << " bytes";
    }
}

TEST(UecpFrameReader, TakesTheLongestFrameWhoseEveryByteIsStuffed)
{
    const QByteArray message(uecpMaxMessageBytes, char(0xFF));
    const QByteArray line = uecptest::frame({1023, 63, 0xFE}, message);
    ASSERT_GT(line.size(), 2 * uecpMaxMessageBytes);
    EXPECT_EQ(readAll(line), (std::vector<std::string> {"frame 1023.63 #254 " + message.toHex().toStdString()}));
}

struct FrameRefusalCase {
    const char *name;
    QByteArray bytes;
    std::vector<std::string> outcomes;
};

void PrintTo(const FrameRefusalCase &c, std::ostream *os) { *os << c.name; }

class UecpFrameRefusal : public ::testing::TestWithParam<FrameRefusalCase> {};

TEST_P(UecpFrameRefusal, AnswersWithItsCodeAndReadsTheNextFrame)
{
    EXPECT_EQ(readAll(GetParam().bytes + good), GetParam().outcomes);
}

const Header header {4, 2, 33};
const QByteArray piMessage = uecptest::piElement(0xC201);

quint16 crcOf(quint8 length, const QByteArray &message)
{
    return uecptest::crcBitByBit(uecptest::crcCovered(header, length, message));
}

INSTANTIATE_TEST_SUITE_P(
    Frames, UecpFrameRefusal,
    ::testing::Values(
        FrameRefusalCase {"bad CRC", uecptest::frameWith(header, piMessage, 5, crcOf(5, piMessage) ^ 0x0100),
                     {"refused 1 4.2 #33", goodSaid}},
        // The length byte against the bytes up to the stop byte, the CRC right for what is sent.
        FrameRefusalCase {"length beyond the bytes", uecptest::frameWith(header, piMessage, 6, crcOf(6, piMessage)),
                     {"refused 8 4.2 #33", goodSaid}},
        FrameRefusalCase {"length short of the bytes", uecptest::frameWith(header, piMessage, 4, crcOf(4, piMessage)),
                     {"refused 8 4.2 #33", goodSaid}},
        FrameRefusalCase {"escape before an ordinary byte", bytes({0xFE, 0x01, 0x02, 0x21, 0x02, 0xFD, 0x03, 0x41, 0xFF}),
                     {"refused 12 4.2 #33", goodSaid}},
        FrameRefusalCase {"escape before the stop byte", bytes({0xFE, 0x01, 0x02, 0x21, 0xFD, 0xFF}),
                     {"refused 12 4.2 #33", goodSaid}},
        // The escape's start byte begins the good frame that follows.
        FrameRefusalCase {"escape before a start byte", bytes({0xFE, 0x01, 0x02, 0x21, 0x05, 0xFD}),
                     {"refused 12 4.2 #33", goodSaid}},
        FrameRefusalCase {"start byte inside a frame", bytes({0xFE, 0x01, 0x02, 0x21, 0x05, 0x01, 0x00}),
                     {"refused 10 4.2 #33", goodSaid}},
        FrameRefusalCase {"ends before its counter", bytes({0xFE, 0x01, 0x02, 0xFF}), {"refused 13 4.2", goodSaid}},
        FrameRefusalCase {"ends before its length", bytes({0xFE, 0x01, 0x02, 0x21, 0xFF}),
                     {"refused 13 4.2 #33", goodSaid}},
        FrameRefusalCase {"nothing between start and stop", bytes({0xFE, 0xFF}), {"refused 13", goodSaid}},
        FrameRefusalCase {"stop bytes and garbage alone", bytes({0xFF, 0xFF, 0x41, 0xFD, 0x07}), {goodSaid}}));

TEST(UecpFrameReader, RefusesAnEndlessFrameAtOnceAndHoldsNoMoreThanAFrame)
{
    UecpFrameReader reader;
    std::vector<std::string> outcomes;
    const auto take = [&](const UecpFrameRead &read) { outcomes.push_back(said(read)); };
    // A length of 10, then bytes that never stop: refused once the eleventh message byte comes.
    reader.push(bytes({0xFE, 0x00, 0x41, 0x02, 0x0A}), take);
    const QByteArray chunk(4096, 'A');
    for (int i = 0; i < 64; ++i) {
        reader.push(chunk, take);
        ASSERT_LE(reader.heldBytes(), uecpMaxFrameBytes);
    }
    EXPECT_EQ(outcomes, (std::vector<std::string> {"refused 8 1.1 #2"}));
    EXPECT_EQ(reader.heldBytes(), 0);
    reader.push(good, take);
    EXPECT_EQ(outcomes.back(), goodSaid);
}

TEST(UecpFrameReader, HoldsNothingOfGarbageWithoutAStartByte)
{
    UecpFrameReader reader;
    int outcomes = 0;
    reader.push(QByteArray(100000, char(0xFD)), [&](const UecpFrameRead &) { ++outcomes; });
    EXPECT_EQ(outcomes, 0);
    EXPECT_EQ(reader.heldBytes(), 0);
    EXPECT_FALSE(reader.inFrame());
}

} // namespace
