#include "rds/soft_correction.h"

#include <algorithm>
#include <bit>
#include <numeric>

namespace koltar::rds {

namespace {

// A clean bit has a confidence of about 1; one turned by noise far less.
constexpr float Doubtful = 0.6f;
// The least confident bits tried, one, two and three at a time.
constexpr int LeastConfident = 6;
constexpr int MostTurned = 3;
// Another pattern this close is as likely: neither is taken.
constexpr float Margin = 0.15f;

std::optional<float> costOf(std::uint32_t error, const BlockConfidence &confidence)
{
    float cost = 0;
    for (std::uint32_t bits = error; bits != 0; bits &= bits - 1) {
        const float bit = confidence[std::size_t(std::countr_zero(bits))];
        if (bit >= Doubtful)
            return std::nullopt;
        cost += bit;
    }
    return cost;
}

} // namespace

std::optional<SoftCorrection> softCorrection(std::uint32_t block, Offset expected, const BlockConfidence &confidence,
                                             int longestBurst)
{
    block &= blockMask;
    const std::uint16_t wanted = syndrome(offsetWord(expected));
    const std::uint16_t received = syndrome(block);
    if (received == wanted)
        return std::nullopt;

    std::optional<SoftCorrection> best;
    std::optional<SoftCorrection> second;
    const auto consider = [&](std::uint32_t error) {
        if (best && best->error == error)
            return;
        const std::optional<float> cost = costOf(error, confidence);
        if (!cost)
            return;
        const SoftCorrection candidate {error, *cost};
        if (!best || candidate.cost < best->cost) {
            second = best;
            best = candidate;
        } else if (!second || candidate.cost < second->cost) {
            second = candidate;
        }
    };
    if (const std::optional<std::uint32_t> burst = burstError(block, expected, longestBurst))
        consider(*burst);

    std::array<int, blockBits> order {};
    std::iota(order.begin(), order.end(), 0);
    std::partial_sort(order.begin(), order.begin() + LeastConfident, order.end(),
                      [&](int a, int b) { return confidence[std::size_t(a)] < confidence[std::size_t(b)]; });
    for (std::uint32_t subset = 1; subset < (1u << LeastConfident); ++subset) {
        if (std::popcount(subset) > MostTurned)
            continue;
        std::uint32_t error = 0;
        for (int i = 0; i < LeastConfident; ++i) {
            if ((subset >> i) & 1)
                error |= 1u << order[std::size_t(i)];
        }
        if ((received ^ syndrome(error)) == wanted)
            consider(error);
    }
    if (!best || !standsClear(*best, second))
        return std::nullopt;
    return best;
}

bool standsClear(const SoftCorrection &best, const std::optional<SoftCorrection> &other)
{
    return !other || other->cost - best.cost > Margin;
}

} // namespace koltar::rds
