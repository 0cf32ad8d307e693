#include "rds/block_sync.h"

#include "transmission.h"

#include <QRandomGenerator>
#include <bit>
#include <gtest/gtest.h>

namespace {

using namespace koltar::rds;
using namespace koltar::rds::testing;

QList<Group> randomGroups(QRandomGenerator &random, int count)
{
    QList<Group> groups;
    for (int i = 0; i < count; ++i)
        groups.append(randomGroup(random));
    return groups;
}

// Every block received is the one sent at its place.
void expectNoWrongBlock(const ReceivedGroup &received, const Group &sent)
{
    for (int block = 0; block < blocksPerGroup; ++block) {
        if (received.blocks[block]) {
            EXPECT_EQ(*received.blocks[block], sent.blocks[block]) << "block " << block + 1;
        }
    }
}

// A group received bit by bit off air, from a published receiver log.
TEST(GroupBits, AreThoseOfAGroupOnAir)
{
    const Bits published = bitsOf(QByteArray("0010001011100001" "0111001100"
                                              "0010010110000011" "1100111110"
                                              "0010000001100101" "1011010011"
                                              "0110100100100000" "0110111110"));
    EXPECT_EQ(bitsOf({Group {{0x22E1, 0x2583, 0x2065, 0x6920}}}), published);
}

TEST(BlockSync, FindsEveryGroupAfterAPrefixOfAnyLength)
{
    QRandomGenerator random(31);
    for (int prefix = 0; prefix < 2 * groupBitCount; ++prefix) {
        SCOPED_TRACE(prefix);
        const QList<Group> groups = randomGroups(random, 8);
        const Reception reception = synchronise(randomBits(random, prefix) + bitsOf(groups));
        // The noise before may mimic a sync, for a group at most.
        ASSERT_GE(reception.groups.size(), groups.size());
        EXPECT_LE(reception.groups.size(), groups.size() + 1);
        EXPECT_EQ(reception.groups.last(groups.size()), intact(groups));
    }
}

// Block 3 came with one bit flipped, as a receiver logged it; a version B group.
TEST(BlockSync, CorrectsAGroupAsReceivedOnAir)
{
    const Bits received = bitsOf(QByteArray("1001010001000000" "0011000111"
                                            "0000100100101110" "1111110110"
                                            "1001010001000000" "1101101010"
                                            "0100010101001110" "1111100100"));
    const Reception reception = synchronise(received);
    ASSERT_EQ(reception.groups.size(), 1);
    ReceivedGroup expected = receivedIntact({{0x9440, 0x092E, 0x9440, 0x454E}});
    expected.correctedBits[2] = 1;
    EXPECT_EQ(reception.groups[0], expected);
    EXPECT_TRUE(reception.groups[0].offsetCPrime);
    EXPECT_EQ(reception.counts.blocksCorrected, 1);
}

// Each group with one burst in one of its blocks: a burst up to the longest
// corrected is corrected and says so, a longer one is lost.
TEST(BlockSync, CorrectsABurstUpToTheLongestAskedForInAnyBlock)
{
    for (int longest : {safelyCorrectableBurst, longestCorrectableBurst}) {
        SCOPED_TRACE(longest);
        QRandomGenerator random(37);
        const QList<Group> groups = randomGroups(random, 60);
        Bits bits = bitsOf(groups);
        QList<ReceivedGroup> expected = intact(groups);
        int lost = 0;
        for (int i = 0; i < groups.size(); ++i) {
            const int length = 1 + random.bounded(longestCorrectableBurst);
            const std::uint32_t pattern = (1u | (1u << (length - 1)) | (random.bounded(32u) << 1)) & ((1u << length) - 1);
            const int block = random.bounded(4);
            const int at = random.bounded(blockBits - length + 1);
            flipBurst(bits, i * groupBitCount + block * blockBits + at, pattern, length);
            if (length <= longest) {
                expected[i].correctedBits[block] = std::uint8_t(std::popcount(pattern));
            } else {
                expected[i].blocks[block].reset();
                if (block == 2)
                    expected[i].offsetCPrime = false;
                ++lost;
            }
        }
        const Reception reception = synchronise(bits, longest);
        EXPECT_EQ(reception.groups, expected);
        EXPECT_EQ(reception.counts.blocksCorrected, groups.size() - lost);
        EXPECT_EQ(reception.counts.blocksLost, lost);
        EXPECT_EQ(lost > 0, longest < longestCorrectableBurst);
    }
}

// Bursts of 6 to 10 bits are always seen: nearly all are lost, the few that
// pass for a short burst are corrected into something, and said to be.
TEST(BlockSync, LongerBurstsNeverPassForIntactBlocks)
{
    QRandomGenerator random(41);
    const QList<Group> groups = randomGroups(random, 80);
    Bits bits = bitsOf(groups);
    QList<int> damagedBlock;
    for (int i = 0; i < groups.size(); ++i) {
        const int length = 6 + random.bounded(5);
        const std::uint32_t middle = random.bounded(1u << (length - 2));
        const std::uint32_t pattern = 1u | (middle << 1) | (1u << (length - 1));
        const int block = random.bounded(4);
        flipBurst(bits, i * groupBitCount + block * blockBits + random.bounded(blockBits - length + 1),
                  pattern, length);
        damagedBlock.append(block);
    }
    const Reception reception = synchronise(bits);
    ASSERT_EQ(reception.groups.size(), groups.size());
    for (int i = 0; i < groups.size(); ++i) {
        for (int block = 0; block < blocksPerGroup; ++block) {
            if (block != damagedBlock[i]) {
                EXPECT_TRUE(reception.groups[i].intact(block));
                EXPECT_EQ(reception.groups[i].blocks[block], groups[i].blocks[block]);
            } else if (reception.groups[i].blocks[block]) {
                EXPECT_FALSE(reception.groups[i].intact(block)) << "group " << i;
            }
        }
    }
    EXPECT_EQ(reception.counts.blocksLost + reception.counts.blocksCorrected, groups.size());
    EXPECT_GE(reception.counts.blocksLost, groups.size() * 9 / 10);
    EXPECT_EQ(reception.counts.syncsLost, 0);
}

// Noise read in sync: a short burst corrected in every block of a group, none
// intact. Such a group keeps no block; one with a block intact keeps its
// corrections.
TEST(BlockSync, AGroupWithNoBlockIntactKeepsNoCorrection)
{
    QRandomGenerator random(43);
    const QList<Group> groups = randomGroups(random, 6);
    Bits bits = bitsOf(groups);
    for (int block = 0; block < blocksPerGroup; ++block)
        flipBurst(bits, 3 * groupBitCount + block * blockBits + 7, 1, 1);
    for (int block = 1; block < blocksPerGroup; ++block)
        flipBurst(bits, 4 * groupBitCount + block * blockBits + 7, 3, 2);
    const Reception reception = synchronise(bits);
    ASSERT_EQ(reception.groups.size(), groups.size());
    EXPECT_EQ(reception.groups[3], ReceivedGroup {});
    EXPECT_EQ(reception.groups[4].blocks, receivedIntact(groups[4]).blocks);
    EXPECT_EQ(reception.groups[4].correctedBits, (std::array<std::uint8_t, 4> {0, 2, 2, 2}));
    EXPECT_EQ(reception.counts.blocksLost, 4);
}

// Near the threshold noise turns bits here and there, not in bursts: with each bit's
// confidence, three bits apart in a block are corrected where they were doubtful, and a
// short burst of clear bits is not, which the syndrome alone would have corrected.
TEST(BlockSync, WeighsEachBitsConfidenceWhenTheDemodulatorGivesIt)
{
    QRandomGenerator random(67);
    const QList<Group> groups = randomGroups(random, 30);
    Bits bits = bitsOf(groups);
    QList<float> confidence(bits.size(), 1.0f);
    QList<ReceivedGroup> expected = intact(groups);
    for (int i = 2; i < groups.size(); i += 2) {
        const int block = random.bounded(4);
        const qsizetype start = qsizetype(i) * groupBitCount + block * blockBits;
        if (i % 4 == 0) {
            for (int at : {2, 11, 20}) {
                bits[start + at] = !bits[start + at];
                confidence[start + at] = 0.2f;
            }
            expected[i].correctedBits[block] = 3;
        } else {
            bits[start + 5] = !bits[start + 5];
            bits[start + 6] = !bits[start + 6];
            expected[i].blocks[block].reset();
            if (block == 2)
                expected[i].offsetCPrime = false;
        }
    }
    EXPECT_EQ(synchronise(bits, confidence).groups, expected);
    // Without the confidences the scattered bits are lost and the burst corrected.
    const Reception hard = synchronise(bits);
    for (int i = 2; i < groups.size(); i += 2)
        EXPECT_EQ(hard.groups[i].blocks == receivedIntact(groups[i]).blocks, i % 4 != 0) << "group " << i;
}

// Two blocks in order are no sync: noise gives them every half a minute.
TEST(BlockSync, TakesNoSyncFromTwoBlocksInOrder)
{
    QRandomGenerator random(61);
    const Group group = randomGroup(random);
    const Bits two = bitsOf({group}).first(2 * blockBits);
    const Reception twice = synchronise(randomBits(random, 300) + two + randomBits(random, 300));
    EXPECT_EQ(twice.counts.syncsAcquired, 0);
    const Bits three = bitsOf({group}).first(3 * blockBits);
    const Reception thrice = synchronise(randomBits(random, 300) + three + randomBits(random, 300));
    EXPECT_EQ(thrice.counts.syncsAcquired, 1);
}

TEST(BlockSync, FollowsABitDroppedOrInsertedAnywhereInAGroup)
{
    QRandomGenerator random(43);
    constexpr int slipped = 5; // the group the slip goes through
    for (bool dropped : {true, false}) {
        for (int at = 0; at < groupBitCount; ++at) {
            SCOPED_TRACE(::testing::Message() << (dropped ? "dropped " : "inserted ") << at);
            const QList<Group> groups = randomGroups(random, 12);
            Bits bits = bitsOf(groups);
            const qsizetype where = slipped * groupBitCount + at;
            if (dropped)
                bits.remove(where);
            else
                bits.insert(where, random.bounded(2) == 1);
            const Reception reception = synchronise(bits);
            ASSERT_EQ(reception.groups.size(), groups.size());
            EXPECT_EQ(reception.counts.syncsLost, 0);
            EXPECT_LE(reception.counts.blocksLost, 1);
            for (int i = 0; i < groups.size(); ++i) {
                if (i == slipped)
                    expectNoWrongBlock(reception.groups[i], groups[i]);
                else
                    EXPECT_EQ(reception.groups[i], receivedIntact(groups[i])) << "group " << i;
            }
        }
    }
}

// Blocks read at the old boundaries are bad from the noise on; two intact
// ones at the new boundaries take over.
TEST(BlockSync, MovesToTheBoundariesOfAStreamThatResumesElsewhere)
{
    QRandomGenerator random(47);
    const QList<Group> before = randomGroups(random, 20);
    const QList<Group> after = randomGroups(random, 40);
    const Reception reception =
        synchronise(bitsOf(before) + randomBits(random, 400) + bitsOf(after));
    EXPECT_EQ(reception.counts.syncsAcquired, 2);
    EXPECT_EQ(reception.counts.syncsLost, 1);
    ASSERT_GE(reception.groups.size(), before.size() + after.size());
    EXPECT_EQ(reception.groups.first(before.size()), intact(before));
    EXPECT_EQ(reception.groups.last(after.size()), intact(after));
}

// A silent input has no block to find elsewhere: the sync goes by the count
// of bad blocks, more than 42 of the last 50.
TEST(BlockSync, LosesSyncWhenTheSignalGoesAndFindsItAgain)
{
    QRandomGenerator random(71);
    const QList<Group> before = randomGroups(random, 20);
    const QList<Group> after = randomGroups(random, 20);
    const Reception reception = synchronise(bitsOf(before) + Bits(3000, false) + bitsOf(after));
    EXPECT_EQ(reception.counts.syncsLost, 1);
    EXPECT_EQ(reception.counts.syncsAcquired, 2);
    EXPECT_EQ(reception.groups.first(before.size()), intact(before));
    EXPECT_EQ(reception.groups.last(after.size()), intact(after));
    // The blocks of the silence read until the sync went.
    const qsizetype silentBlocks = 4 * (reception.groups.size() - before.size() - after.size());
    EXPECT_GE(silentBlocks, 43 - 3);
    EXPECT_LE(silentBlocks, 43);
}

TEST(BlockSync, ReadsBlock3WithCOrCPrimeAsBlock2Tells)
{
    QRandomGenerator random(53);
    QList<Group> groups;
    for (int i = 0; i < 40; ++i) {
        Group group = randomGroup(random);
        // Version B groups repeat the PI in block 3.
        if (i % 2 == 0) {
            group.blocks[1] |= 0x0800;
            group.blocks[2] = group.blocks[0];
        } else {
            group.blocks[1] &= ~0x0800;
        }
        groups.append(group);
    }
    Bits bits = bitsOf(groups);
    // Block 2 of the last few groups beyond repair: block 3 still tells its offset.
    for (int i = 30; i < 34; ++i)
        flipBurst(bits, i * groupBitCount + blockBits, 0x3FF, 10);
    const Reception reception = synchronise(bits);
    ASSERT_EQ(reception.groups.size(), groups.size());
    for (int i = 0; i < groups.size(); ++i) {
        SCOPED_TRACE(i);
        const ReceivedGroup &group = reception.groups[i];
        EXPECT_EQ(group.offsetCPrime, i % 2 == 0);
        EXPECT_EQ(group.blocks[2], groups[i].blocks[2]);
        EXPECT_EQ(group.blocks[1].has_value(), i < 30 || i >= 34);
    }
}

void replaceBlock(Bits &bits, qsizetype at, std::uint32_t block)
{
    for (int i = 0; i < blockBits; ++i)
        bits[at + i] = ((block >> (blockBits - 1 - i)) & 1) != 0;
}

// Block 2 and the offset of block 3 both tell the version: when they
// disagree, an intact block wins over a corrected one, and two intact ones
// leave block 3 lost.
TEST(BlockSync, BlockTwoAndThreeAgreeOnTheVersion)
{
    const Group sent {{0x9440, 0x092E, 0x9440, 0x454E}}; // version B
    Bits bits = bitsOf({sent, sent, sent});
    // Block 2 one bit away from that of a version A group.
    replaceBlock(bits, groupBitCount + blockBits, encodeBlock(0x092E ^ 0x0800, Offset::B) ^ 1);
    Reception reception = synchronise(bits);
    ASSERT_EQ(reception.groups.size(), 3);
    ReceivedGroup withoutBlock2 = receivedIntact(sent);
    withoutBlock2.blocks[1].reset();
    EXPECT_EQ(reception.groups[1], withoutBlock2);
    EXPECT_EQ(reception.counts.blocksLost, 1);
    EXPECT_EQ(reception.counts.blocksCorrected, 0);

    // Block 2 intact as version A, block 3 intact with C′.
    bits = bitsOf({sent, sent, sent});
    replaceBlock(bits, groupBitCount + blockBits, encodeBlock(0x092E ^ 0x0800, Offset::B));
    reception = synchronise(bits);
    ASSERT_EQ(reception.groups.size(), 3);
    ReceivedGroup withoutBlock3 = receivedIntact(sent);
    withoutBlock3.blocks[1] = 0x092E ^ 0x0800;
    withoutBlock3.blocks[2].reset();
    withoutBlock3.offsetCPrime = false;
    EXPECT_EQ(reception.groups[1], withoutBlock3);
}

TEST(BlockSync, SurvivesAnyInput)
{
    QRandomGenerator random(59);
    EXPECT_TRUE(synchronise(Bits(20000, false)).groups.isEmpty());
    EXPECT_TRUE(synchronise(Bits(20000, true)).groups.isEmpty());

    // One block over and over: block 1 of every group, never another one intact.
    Bits repeated;
    for (int i = 0; i < 500; ++i)
        repeated += bitsOf({Group {{0x1234, 0x1234, 0x1234, 0x1234}}}).first(blockBits);
    const Reception same = synchronise(repeated);
    ASSERT_FALSE(same.groups.isEmpty());
    for (const ReceivedGroup &group : same.groups)
        EXPECT_EQ(group.blocks[0], 0x1234);
    EXPECT_GE(same.counts.blocksLost + same.counts.blocksCorrected, 3 * same.groups.size());

    const Reception noise = synchronise(randomBits(random, 300000));
    EXPECT_LE(noise.counts.syncsAcquired - noise.counts.syncsLost, 1);
    // Four minutes of noise: no block read as one.
    for (const ReceivedGroup &group : noise.groups)
        EXPECT_EQ(group, ReceivedGroup {});
}

} // namespace
