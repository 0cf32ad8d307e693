#include "rds/checkword.h"

#include <QRandomGenerator>
#include <bit>
#include <gtest/gtest.h>
#include <set>

namespace {

using namespace koltar::rds;

constexpr Offset allOffsets[] = {Offset::A, Offset::B, Offset::C, Offset::CPrime, Offset::D};

std::uint32_t bitsFrom(const char *zerosAndOnes)
{
    std::uint32_t value = 0;
    for (const char *c = zerosAndOnes; *c; ++c)
        value = (value << 1) | (*c == '1' ? 1u : 0u);
    return value;
}

// Every burst of `length` bits: first and last bit in error, any in between.
std::vector<std::uint32_t> burstPatterns(int length)
{
    if (length == 1)
        return {1};
    std::vector<std::uint32_t> patterns;
    for (std::uint32_t middle = 0; middle < (1u << (length - 2)); ++middle)
        patterns.push_back(1u | (middle << 1) | (1u << (length - 1)));
    return patterns;
}

TEST(Checkword, OffsetWordsAndTheirSyndromesAreThePublishedOnes)
{
    struct Case {
        Offset offset;
        std::uint16_t word;
        std::uint16_t syndrome;
    };
    const Case cases[] = {
        {Offset::A, 0x0FC, 0x3D8}, {Offset::B, 0x198, 0x3D4}, {Offset::C, 0x168, 0x25C},
        {Offset::CPrime, 0x350, 0x3CC}, {Offset::D, 0x1B4, 0x258},
    };
    QRandomGenerator random(7);
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.offset));
        EXPECT_EQ(offsetWord(c.offset), c.word);
        EXPECT_EQ(syndrome(c.word), c.syndrome);
        EXPECT_EQ(offsetOfSyndrome(c.syndrome), c.offset);
        // Any information word sent with the offset leaves the offset's syndrome.
        for (int i = 0; i < 100; ++i) {
            const auto information = std::uint16_t(random.bounded(0x10000));
            EXPECT_EQ(syndrome(encodeBlock(information, c.offset)), c.syndrome);
        }
    }
    EXPECT_FALSE(offsetOfSyndrome(0));
}

// Blocks as stations sent them, bit by bit, from published receiver logs.
TEST(Checkword, BlocksOfStationsOnAirCheckOut)
{
    struct Case {
        std::uint16_t information;
        Offset offset;
        const char *checkword;
    };
    const Case cases[] = {
        {0x22E1, Offset::A, "0111001100"}, {0x2583, Offset::B, "1100111110"},
        {0x2065, Offset::C, "1011010011"}, {0x6920, Offset::D, "0110111110"},
        {0x9440, Offset::A, "0011000111"}, {0x092E, Offset::B, "1111110110"},
        {0x454E, Offset::D, "1111100100"}, {0x7827, Offset::A, "1010110111"},
        {0x7827, Offset::CPrime, "0100011011"}, {0xF928, Offset::D, "0111000001"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.checkword);
        EXPECT_EQ(checkword(c.information, c.offset), bitsFrom(c.checkword));
        const std::uint32_t block = encodeBlock(c.information, c.offset);
        EXPECT_EQ(block, (std::uint32_t(c.information) << 10) | bitsFrom(c.checkword));
        EXPECT_EQ(decodeBlock(block, c.offset), (DecodedBlock {c.information, 0}));
    }
    // The same station's block 3 with its last bit flipped on the way.
    EXPECT_EQ(decodeBlock(bitsFrom("10010100010000001101101010"), Offset::CPrime),
              (DecodedBlock {0x9440, 1}));
}

// A burst up to the longest asked for is corrected, anywhere, and says how many
// bits it changed; one longer, though the code could correct it, is lost.
TEST(Checkword, CorrectsEveryBurstUpToTheLongestAskedForAndNoLonger)
{
    QRandomGenerator random(11);
    for (int longest : {0, 1, safelyCorrectableBurst, longestCorrectableBurst}) {
        for (int i = 0; i < 4; ++i) {
            const auto information = std::uint16_t(random.bounded(0x10000));
            for (Offset offset : allOffsets) {
                const std::uint32_t block = encodeBlock(information, offset);
                for (int length = 1; length <= longestCorrectableBurst; ++length) {
                    for (std::uint32_t pattern : burstPatterns(length)) {
                        for (int shift = 0; shift + length <= blockBits; ++shift) {
                            const std::optional<DecodedBlock> decoded =
                                decodeBlock(block ^ (pattern << shift), offset, longest);
                            if (length <= longest) {
                                ASSERT_EQ(decoded, (DecodedBlock {information, std::popcount(pattern)}))
                                    << "longest " << longest << " burst " << pattern << " at " << shift;
                            } else {
                                ASSERT_FALSE(decoded) << "longest " << longest << " burst " << pattern;
                            }
                        }
                    }
                }
            }
        }
    }
}

// Why a receiver corrects no more than two bits: of all bursts of 6 to 10 bits,
// the share that passes for a shorter one and comes out wrong.
TEST(Checkword, FewLongerBurstsPassForAShortOneAtTheDefault)
{
    const auto passing = [](int longest) {
        int passed = 0;
        int all = 0;
        for (int length = 6; length <= 10; ++length) {
            for (std::uint32_t pattern : burstPatterns(length)) {
                for (int shift = 0; shift + length <= blockBits; ++shift) {
                    ++all;
                    passed += decodeBlock(encodeBlock(0x1234, Offset::B) ^ (pattern << shift), Offset::B, longest)
                                  .has_value();
                }
            }
        }
        return double(passed) / double(all);
    };
    EXPECT_LT(passing(safelyCorrectableBurst), 0.04);
    EXPECT_GT(passing(longestCorrectableBurst), 0.25);
}

// A longer burst, or two errors apart, may have the syndrome of a short burst
// at another place, and then no decoder can tell. Otherwise the block is lost;
// and it is never taken for one received intact.
TEST(Checkword, LongerBurstsAndSeparateErrorsAreLostWhereTheCodeTells)
{
    std::set<std::uint16_t> shortBurstSyndromes;
    for (int length = 1; length <= 5; ++length) {
        for (std::uint32_t pattern : burstPatterns(length)) {
            for (int shift = 0; shift + length <= blockBits; ++shift)
                shortBurstSyndromes.insert(syndrome(pattern << shift));
        }
    }
    std::vector<std::uint32_t> errors;
    for (int length = 6; length <= 10; ++length) {
        for (std::uint32_t pattern : burstPatterns(length)) {
            for (int shift = 0; shift + length <= blockBits; ++shift)
                errors.push_back(pattern << shift);
        }
    }
    for (int first = 0; first < blockBits; ++first) {
        for (int second = first + 5; second < blockBits; ++second)
            errors.push_back((1u << first) | (1u << second));
    }
    QRandomGenerator random(13);
    int lost = 0;
    for (std::uint32_t error : errors) {
        const auto information = std::uint16_t(random.bounded(0x10000));
        const Offset offset = allOffsets[random.bounded(5)];
        const std::optional<DecodedBlock> decoded =
            decodeBlock(encodeBlock(information, offset) ^ error, offset, longestCorrectableBurst);
        if (!shortBurstSyndromes.contains(syndrome(error))) {
            EXPECT_FALSE(decoded) << "error " << error;
            ++lost;
        } else if (decoded) {
            EXPECT_TRUE(decoded->corrected()) << "error " << error;
        }
    }
    // Most of them are of the kind the code can tell.
    EXPECT_GT(lost, int(errors.size()) / 2);
}

} // namespace
