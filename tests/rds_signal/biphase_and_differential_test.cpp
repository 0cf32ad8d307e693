#include "rds/signal/biphase_decoder.h"
#include "rds/signal/differential_code.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace koltar::rds;

TEST(DifferentialCode, AOneInvertsTheLevelAZeroKeepsIt)
{
    const std::vector<bool> data {true, false, true, true, false, false, true};
    DifferentialEncoder encoder;
    std::vector<bool> levels;
    for (const bool bit : data)
        levels.push_back(encoder.encode(bit));
    EXPECT_EQ(levels, (std::vector<bool> {true, true, false, true, true, true, false}));

    // Read either way up, the levels give the same data but for the first bit.
    for (const bool inverted : {false, true}) {
        DifferentialDecoder decoder;
        std::vector<bool> decoded;
        for (const bool level : levels)
            decoded.push_back(decoder.decode(level != inverted));
        EXPECT_EQ(std::vector<bool>(decoded.begin() + 1, decoded.end()), std::vector<bool>(data.begin() + 1, data.end()))
            << "inverted " << inverted;
    }
}

TEST(BiphaseDecoder, FindsTheBitBoundariesFromEitherHalf)
{
    std::vector<bool> levels;
    for (unsigned index = 0; index < 200; ++index)
        levels.push_back((index * 7 + index / 3) % 5 < 2);
    // Started on a bit's first half, and on a second half left over from a bit before.
    for (const bool strayHalf : {false, true}) {
        BiphaseDecoder decoder;
        if (strayHalf)
            decoder.push(-0.8f);
        std::vector<bool> decoded;
        for (const bool level : levels) {
            const float first = level ? 0.9f : -1.1f;
            for (const float half : {first, -first})
                if (const std::optional<bool> bit = decoder.push(half))
                    decoded.push_back(*bit);
        }
        ASSERT_GE(decoded.size(), 100u);
        EXPECT_EQ(std::vector<bool>(decoded.end() - 100, decoded.end()), std::vector<bool>(levels.end() - 100, levels.end()))
            << "stray half " << strayHalf;
    }
}

} // namespace
