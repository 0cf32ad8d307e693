#include "rds/soft_correction.h"

#include <gtest/gtest.h>

namespace {

using namespace koltar::rds;

constexpr std::uint16_t Information = 0x2583;
constexpr Offset Place = Offset::B;

BlockConfidence clean()
{
    BlockConfidence confidence;
    confidence.fill(1.0f);
    return confidence;
}

// Bits turned by noise near the threshold are doubtful; what the syndrome alone would
// correct is refused when the bits it turns were clear, and so is a choice between two.
TEST(SoftCorrection, TurnsOnlyDoubtfulBitsAndOnlyTheBestByFar)
{
    struct Case {
        const char *name;
        std::uint32_t error;                                // turned on the way
        std::vector<std::pair<int, float>> doubtful;        // bit, confidence
        std::optional<std::uint32_t> corrected;             // the bits turned back
    };
    const std::vector<Case> cases = {
        {"two bits apart, both doubtful", (1u << 3) | (1u << 17), {{3, 0.1f}, {17, 0.2f}}, (1u << 3) | (1u << 17)},
        {"three bits apart, all doubtful", (1u << 1) | (1u << 9) | (1u << 22), {{1, 0.1f}, {9, 0.1f}, {22, 0.3f}},
         (1u << 1) | (1u << 9) | (1u << 22)},
        {"a short burst of doubtful bits", 0b11u << 12, {{12, 0.2f}, {13, 0.2f}}, 0b11u << 12},
        {"a short burst of clear bits", 0b11u << 12, {}, std::nullopt},
        {"one of the bits turned was clear", (1u << 3) | (1u << 17), {{3, 0.1f}}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BlockConfidence confidence = clean();
        for (const auto &[bit, value] : c.doubtful)
            confidence[std::size_t(bit)] = value;
        const std::optional<SoftCorrection> correction =
            softCorrection(encodeBlock(Information, Place) ^ c.error, Place, confidence, safelyCorrectableBurst);
        ASSERT_EQ(correction.has_value(), c.corrected.has_value());
        if (correction) {
            EXPECT_EQ(correction->error, *c.corrected);
        }
    }
}

TEST(SoftCorrection, AnIntactBlockNeedsNone)
{
    BlockConfidence confidence;
    confidence.fill(0.0f);
    EXPECT_FALSE(softCorrection(encodeBlock(Information, Place), Place, confidence, safelyCorrectableBurst));
}

} // namespace
