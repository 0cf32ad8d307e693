/*
 * Takes apart the groups that psGroups and radiotextGroups build and checks them bit by bit, as a
 * receiver would read them. readBlock2 splits block 2, expectHeader compares the shared fields
 * with the fixture's state, and receivedAfList and receivedRadiotext put together what is spread
 * over several groups. A test changes the state first and then builds new groups from it. The last
 * test covers the hex line of a group.
 */
#include "encoder/core/rds_groups.h"

#include <gtest/gtest.h>

namespace {

using koltar::encoder::RdsGroup;
using koltar::encoder::StationState;

// Fields of block 2 that every group carries, read from the RDS bit layout.
struct Block2 {
    int groupType;
    bool versionB;
    bool trafficProgramme;
    int programmeType;
    int lowBits;
};

// From the top: four bits of group type, one of version, one of TP, five of PTY and five that
// depend on the type. 0x0408 reads as type 0, version A, TP set, PTY 0 and low bits 8.
Block2 readBlock2(std::uint16_t block)
{
    return {block >> 12, ((block >> 11) & 1) != 0, ((block >> 10) & 1) != 0, (block >> 5) & 31,
            block & 31};
}

class RdsGroups : public ::testing::Test
{
protected:
    RdsGroups()
    {
        // These fields are not zero, so a group that leaves one out does not pass by chance.
        state.pi = 0xF000;
        state.programmeType = 10;
        state.trafficProgramme = true;
    }

    // Every group: PI in block 1, version A, TP and PTY in block 2.
    void expectHeader(const RdsGroup &group, int groupType)
    {
        EXPECT_EQ(group.blocks[0], state.pi);
        const Block2 block2 = readBlock2(group.blocks[1]);
        EXPECT_EQ(block2.groupType, groupType);
        EXPECT_FALSE(block2.versionB);
        EXPECT_EQ(block2.trafficProgramme, state.trafficProgramme);
        EXPECT_EQ(block2.programmeType, state.programmeType);
    }

    StationState state;
};

TEST_F(RdsGroups, PsGroupsCarryTheFrameFlagsAndDecoderId)
{
    state.trafficAnnouncement = true;
    state.music = true;
    state.decoderId = 1; // Stereo
    const QList<RdsGroup> groups = koltar::encoder::psGroups(state, "RADIO FM");
    ASSERT_EQ(groups.size(), 4);
    QByteArray text;
    int decoderIdBits = 0;
    for (int segment = 0; segment < 4; ++segment) {
        const RdsGroup &group = groups[segment];
        expectHeader(group, 0);
        // In a PS group the low bits are TA, MS, one decoder ID bit and a two-bit segment address,
        // from bit 4 down to bit 0.
        const int low = readBlock2(group.blocks[1]).lowBits;
        EXPECT_EQ((low >> 4) & 1, 1) << "TA";
        EXPECT_EQ((low >> 3) & 1, 1) << "MS";
        EXPECT_EQ(low & 3, segment);
        // Segment 0 carries d3, segment 3 carries d0.
        decoderIdBits |= ((low >> 2) & 1) << (3 - segment);
        text += char(group.blocks[3] >> 8);
        text += char(group.blocks[3] & 0xFF);
    }
    EXPECT_EQ(text, "RADIO FM");
    // Stereo sets d0, so just the group of segment 3 has its decoder ID bit set.
    EXPECT_EQ(decoderIdBits, 0b0001);
}

TEST_F(RdsGroups, DecoderIdChoicesAndClearedFlags)
{
    // Indexed by the choice, which is not the bit pattern itself: choices 0 and 2 both send no
    // bit, and 4 sends d2.
    const int expectedBits[] = {0b0000, 0b0001, 0b0000, 0b0010, 0b0100};
    for (int choice = 0; choice <= 4; ++choice) {
        state.decoderId = choice;
        int bits = 0;
        for (const RdsGroup &group : koltar::encoder::psGroups(state, "        ")) {
            const int low = readBlock2(group.blocks[1]).lowBits;
            EXPECT_EQ(low >> 3, 0) << "TA and MS off";
            // The bit's place comes from the group's own segment address, not from its position in
            // the list.
            bits |= ((low >> 2) & 1) << (3 - (low & 3));
        }
        EXPECT_EQ(bits, expectedBits[choice]) << "choice " << choice;
    }
}

// The AF list as a method A receiver reads it from the block 3 pairs.
QList<int> receivedAfList(const QList<RdsGroup> &groups)
{
    // For three frequencies the bytes are 227, 105, 116, 130 and then the same again. 227 - 224
    // gives a count of 3, so the three bytes after it are the list.
    QList<int> bytes;
    for (const RdsGroup &group : groups) {
        bytes.append(group.blocks[2] >> 8);
        bytes.append(group.blocks[2] & 0xFF);
    }
    EXPECT_GE(bytes[0], 224);
    const int count = bytes[0] - 224;
    // The count must not promise more than the groups carry; mid() would shorten the list without
    // a word.
    EXPECT_LE(1 + count, bytes.size());
    return bytes.mid(1, count);
}

TEST_F(RdsGroups, AlternativeFrequenciesGoAsMethodAPairs)
{
    // Seven codes and the count fill all eight bytes of the four groups. The short lists hold the
    // codes at the edges, such as 0, 204 and 205.
    const QList<QList<int>> lists = {
        {105, 116, 130}, {5, 25}, {1, 2, 3, 4, 5, 6, 204}, {205}, {0, 204}};
    for (const QList<int> &list : lists) {
        state.alternativeFrequencies = list;
        const QList<RdsGroup> groups = koltar::encoder::psGroups(state, "ABCDEFGH");
        EXPECT_EQ(receivedAfList(groups), list);
        // An odd leftover is filled with the filler code.
        if (list.size() % 2 == 0) {
            // The count byte and an even list make an odd number of bytes. {5, 25} goes out as
            // 226, 5 and 25, 205, so the filler is the low byte of pair 2 / 2 = 1.
            EXPECT_EQ(groups[list.size() / 2].blocks[2] & 0xFF, 205);
        }
    }
    state.alternativeFrequencies = {105, 116, 130};
    const QList<RdsGroup> groups = koltar::encoder::psGroups(state, "ABCDEFGH");
    EXPECT_EQ(groups[0].blocks[2], 0xE369); // 227, 105: the count first
    EXPECT_EQ(groups[1].blocks[2], 0x7482); // 116, 130
    EXPECT_EQ(groups[2].blocks[2], 0xE369); // and round again

    // Without frequencies every pair is the count code 224 (0xE0) and the filler 205 (0xCD).
    state.alternativeFrequencies.clear();
    for (const RdsGroup &group : koltar::encoder::psGroups(state, "ABCDEFGH"))
        EXPECT_EQ(group.blocks[2], 0xE0CD) << "no AF exists, filler";
}

// The radiotext as a receiver assembles it: segments in order, up to 0x0D.
QByteArray receivedRadiotext(const QList<RdsGroup> &groups, bool ab)
{
    QByteArray text;
    for (qsizetype i = 0; i < groups.size(); ++i) {
        const Block2 block2 = readBlock2(groups[i].blocks[1]);
        EXPECT_EQ(block2.groupType, 2);
        EXPECT_EQ(block2.lowBits & 15, i) << "segment address";
        EXPECT_EQ(((block2.lowBits >> 4) & 1) != 0, ab) << "A/B flag";
        // Blocks 3 and 4 hold two characters each, high byte first, so the text read back is
        // always a multiple of four long.
        for (int block = 2; block <= 3; ++block) {
            text += char(groups[i].blocks[block] >> 8);
            text += char(groups[i].blocks[block] & 0xFF);
        }
    }
    return text;
}

TEST_F(RdsGroups, RadiotextIsEndedByCarriageReturnOrFillsAllSegments)
{
    struct Case {
        QByteArray radiotext;
        QByteArray onAir;
    };
    const QByteArray full(64, 'x');
    // The text gets a carriage return and then spaces up to a full group: "HELLO" is 5 + 1 bytes
    // and goes out as 8. 63 bytes leave just enough room for the return, 64 go out without one,
    // and what lies beyond 64 is cut off.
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
    // Both flag values run through all texts, so the A/B bit is seen to follow the state and not
    // the text.
    for (bool ab : {false, true}) {
        state.radiotextAb = ab;
        for (const Case &c : cases) {
            SCOPED_TRACE(c.radiotext.toStdString());
            state.radiotext = c.radiotext;
            const QList<RdsGroup> groups = koltar::encoder::radiotextGroups(state);
            EXPECT_EQ(receivedRadiotext(groups, ab), c.onAir);
            for (const RdsGroup &group : groups)
                expectHeader(group, 2);
        }
    }
}

TEST(RdsGroupLine, FourBlocksOfFourHexDigits)
{
    EXPECT_EQ(koltar::encoder::groupHexLine({{0xF000, 0x0408, 0xE0CD, 0x4845}}), "F000 0408 E0CD 4845");
    // Small values keep their leading zeros, so a line has the same width for any group.
    EXPECT_EQ(koltar::encoder::groupHexLine({{0x0001, 0x0000, 0x00AB, 0xFFFF}}), "0001 0000 00AB FFFF");
}

} // namespace
