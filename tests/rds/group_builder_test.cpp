#include "rds/group_builder.h"

#include <gtest/gtest.h>

namespace {

using namespace koltar::rds;

// Fields of block 2 that every group carries, read from the RDS bit layout.
struct Block2 {
    int groupType;
    bool versionB;
    bool trafficProgramme;
    int programmeType;
    int lowBits;
};

Block2 readBlock2(std::uint16_t block)
{
    return {block >> 12, ((block >> 11) & 1) != 0, ((block >> 10) & 1) != 0, (block >> 5) & 31,
            block & 31};
}

class GroupBuilder : public ::testing::Test
{
protected:
    // Every group: PI in block 1, version A, TP and PTY in block 2.
    void expectHeader(const Group &group, int groupType)
    {
        EXPECT_EQ(group.blocks[0], header.pi);
        const Block2 block2 = readBlock2(group.blocks[1]);
        EXPECT_EQ(block2.groupType, groupType);
        EXPECT_FALSE(block2.versionB);
        EXPECT_EQ(block2.trafficProgramme, header.trafficProgramme);
        EXPECT_EQ(block2.programmeType, header.programmeType);
    }

    const GroupHeader header {0xF000, 10, true};
};

TEST_F(GroupBuilder, PsGroupsCarryTheFrameFlagsAndDecoderIdBits)
{
    for (int decoderIdBits = 0; decoderIdBits < 16; ++decoderIdBits) {
        for (bool flags : {false, true}) {
            SCOPED_TRACE(decoderIdBits);
            const QList<Group> groups =
                psGroups(header, {flags, !flags, decoderIdBits, {}}, "RADIO FM");
            ASSERT_EQ(groups.size(), 4);
            QByteArray text;
            int bits = 0;
            for (int segment = 0; segment < 4; ++segment) {
                const Group &group = groups[segment];
                expectHeader(group, 0);
                const int low = readBlock2(group.blocks[1]).lowBits;
                EXPECT_EQ(((low >> 4) & 1) != 0, flags) << "TA";
                EXPECT_EQ(((low >> 3) & 1) != 0, !flags) << "MS";
                EXPECT_EQ(low & 3, segment);
                // Segment 0 carries d3, segment 3 carries d0.
                bits |= ((low >> 2) & 1) << (3 - segment);
                text += char(group.blocks[3] >> 8);
                text += char(group.blocks[3] & 0xFF);
            }
            EXPECT_EQ(text, "RADIO FM");
            EXPECT_EQ(bits, decoderIdBits);
        }
    }
}

TEST_F(GroupBuilder, PsFramesAreCutOrFilledToEightBytes)
{
    const std::pair<QByteArray, QByteArray> cases[] = {
        {"AB", "AB      "}, {"", "        "}, {"ABCDEFGHIJ", "ABCDEFGH"}};
    for (const auto &[frame, onAir] : cases) {
        QByteArray text;
        for (const Group &group : psGroups(header, {}, frame)) {
            text += char(group.blocks[3] >> 8);
            text += char(group.blocks[3] & 0xFF);
        }
        EXPECT_EQ(text, onAir);
    }
}

// The AF list as a method A receiver reads it from the block 3 pairs.
QList<int> receivedAfList(const QList<Group> &groups)
{
    QList<int> bytes;
    for (const Group &group : groups) {
        bytes.append(group.blocks[2] >> 8);
        bytes.append(group.blocks[2] & 0xFF);
    }
    EXPECT_GE(bytes[0], 224);
    const int count = bytes[0] - 224;
    EXPECT_LE(1 + count, bytes.size());
    return bytes.mid(1, count);
}

TEST_F(GroupBuilder, AlternativeFrequenciesGoAsMethodAPairs)
{
    const QList<QList<int>> lists = {
        {105, 116, 130}, {5, 25}, {1, 2, 3, 4, 5, 6, 204}, {205}, {0, 204}};
    for (const QList<int> &list : lists) {
        const QList<Group> groups = psGroups(header, {false, false, 0, list}, "ABCDEFGH");
        EXPECT_EQ(receivedAfList(groups), list);
        // An odd leftover is filled with the filler code.
        if (list.size() % 2 == 0) {
            EXPECT_EQ(groups[list.size() / 2].blocks[2] & 0xFF, 205);
        }
    }
    const QList<Group> groups = psGroups(header, {false, false, 0, {105, 116, 130}}, "ABCDEFGH");
    EXPECT_EQ(groups[0].blocks[2], 0xE369); // 227, 105: the count first
    EXPECT_EQ(groups[1].blocks[2], 0x7482); // 116, 130
    EXPECT_EQ(groups[2].blocks[2], 0xE369); // and round again

    for (const Group &group : psGroups(header, {}, "ABCDEFGH"))
        EXPECT_EQ(group.blocks[2], 0xE0CD) << "no AF exists, filler";
}

// The radiotext as a receiver assembles it: segments in order, up to 0x0D.
QByteArray receivedRadiotext(const QList<Group> &groups, bool ab)
{
    QByteArray text;
    for (qsizetype i = 0; i < groups.size(); ++i) {
        const Block2 block2 = readBlock2(groups[i].blocks[1]);
        EXPECT_EQ(block2.groupType, 2);
        EXPECT_EQ(block2.lowBits & 15, i) << "segment address";
        EXPECT_EQ(((block2.lowBits >> 4) & 1) != 0, ab) << "A/B flag";
        for (int block = 2; block <= 3; ++block) {
            text += char(groups[i].blocks[block] >> 8);
            text += char(groups[i].blocks[block] & 0xFF);
        }
    }
    return text;
}

TEST_F(GroupBuilder, RadiotextIsEndedByCarriageReturnOrFillsAllSegments)
{
    struct Case {
        QByteArray radiotext;
        QByteArray onAir;
    };
    const QByteArray full(64, 'x');
    const Case cases[] = {
        {"HELLO", "HELLO\r  "},
        {"", "\r   "},
        {"ABC", "ABC\r"},
        {QByteArray(62, 'y'), QByteArray(62, 'y') + "\r "},
        {QByteArray(63, 'y'), QByteArray(63, 'y') + "\r"},
        {full, full},
        {full + "beyond", full},
        {"gr\xC3\xBC\xC3\x9F", "gr\xC3\xBC\xC3\x9F\r "},
    };
    for (bool ab : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.radiotext.toStdString());
            const QList<Group> groups = radiotextGroups(header, c.radiotext, ab);
            EXPECT_EQ(receivedRadiotext(groups, ab), c.onAir);
            for (const Group &group : groups)
                expectHeader(group, 2);
        }
    }
}

TEST_F(GroupBuilder, ClockTimeGroupCarriesTheBytesInPlace)
{
    const ClockBytes bytes {1, 215, 163, 126, 192};
    const Group group = clockTimeGroup(header, bytes);
    expectHeader(group, 4);
    EXPECT_EQ(readBlock2(group.blocks[1]).lowBits, 1) << "MJD bits 16 and 15";
    EXPECT_EQ(group.blocks[2], 0xD7A3);
    EXPECT_EQ(group.blocks[3], 0x7EC0);
    EXPECT_EQ(clockBytesOf(group.blocks[1], group.blocks[2], group.blocks[3]), bytes);
}

// Groups that stations sent, as receivers logged them, built again from
// what they carry.
TEST(GroupsOnAir, BuiltAsStationsSentThem)
{
    // YLE X3M: PTY 9, TA, stereo, PS "YLE X3M ", four AFs (block 3 cycles
    // through its pairs from another segment on).
    const QList<Group> ps = psGroups({0x6204, 9, false}, {true, false, 0b0001, {114, 150, 107, 147}},
                                     "YLE X3M ");
    const Group psSent[] = {{{0x6204, 0x0130, 0x966B, 0x594C}}, {{0x6204, 0x0131, 0x93CD, 0x4520}},
                            {{0x6204, 0x0132, 0xE472, 0x5833}}, {{0x6204, 0x0137, 0x966B, 0x4D20}}};
    ASSERT_EQ(ps.size(), 4);
    for (int segment = 0; segment < 4; ++segment) {
        EXPECT_EQ(ps[segment].blocks[0], psSent[segment].blocks[0]);
        EXPECT_EQ(ps[segment].blocks[1], psSent[segment].blocks[1]);
        EXPECT_EQ(ps[segment].blocks[3], psSent[segment].blocks[3]);
        EXPECT_EQ(ps[segment].blocks[2], psSent[(segment + 2) % 3].blocks[2]);
    }

    // JACK 96.9: PTY 7, TP, flag B, ended by 0x0D (the station filled the
    // rest with zero bytes, this builder with spaces).
    const QList<Group> radiotext = radiotextGroups({0xC954, 7, true}, "JACK 96.9", true);
    ASSERT_EQ(radiotext.size(), 3);
    EXPECT_EQ(radiotext[0], (Group {{0xC954, 0x24F0, 0x4A41, 0x434B}}));
    EXPECT_EQ(radiotext[1], (Group {{0xC954, 0x24F1, 0x2039, 0x362E}}));
    EXPECT_EQ(radiotext[2], (Group {{0xC954, 0x24F2, 0x390D, 0x2020}}));

    // BR-KLASSIK, PTY 14: 2017-04-04 21:43 UTC, offset +2 hours.
    const Group clock = clockTimeGroup({0xD314, 14, false}, {1, 0xC3, 0xEF, 0x5A, 0xC4});
    EXPECT_EQ(clock, (Group {{0xD314, 0x41C1, 0xC3EF, 0x5AC4}}));
    EXPECT_EQ(decodeClockBytes({1, 0xC3, 0xEF, 0x5A, 0xC4}).text(),
              QStringLiteral("2017-04-04 23:43 +02:00"));
}

} // namespace
