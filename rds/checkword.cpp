#include "rds/checkword.h"

#include <array>
#include <bit>

namespace koltar::rds {

namespace {

constexpr std::uint32_t generator = 0x5B9; // x^10 + x^8 + x^7 + x^5 + x^4 + x^3 + 1

// Row j of the parity check matrix belongs to bit j of the block (bit 25 is
// sent first): x^(j-16) modulo the generator. Rows 25 to 16 are the unit
// rows; each row below is the one above divided by x.
constexpr std::array<std::uint16_t, blockBits> parityCheckRows()
{
    std::array<std::uint16_t, blockBits> rows {};
    for (int j = blockBits - 1; j >= 16; --j)
        rows[j] = std::uint16_t(1u << (j - 16));
    for (int j = 15; j >= 0; --j) {
        const std::uint32_t above = rows[j + 1];
        rows[j] = std::uint16_t((above & 1) ? (above ^ generator) >> 1 : above >> 1);
    }
    return rows;
}

constexpr std::array<std::uint16_t, blockBits> rows = parityCheckRows();

constexpr std::uint16_t syndromeOf(std::uint32_t block)
{
    std::uint16_t result = 0;
    for (int j = 0; j < blockBits; ++j) {
        if ((block >> j) & 1)
            result ^= rows[j];
    }
    return result;
}

constexpr std::array<std::uint16_t, 5> offsetWords = {0x0FC, 0x198, 0x168, 0x350, 0x1B4};
constexpr std::array<std::uint16_t, 5> offsetSyndromes = {
    syndromeOf(offsetWords[0]), syndromeOf(offsetWords[1]), syndromeOf(offsetWords[2]),
    syndromeOf(offsetWords[3]), syndromeOf(offsetWords[4])};

// The error pattern of every burst of up to five bits at every place, by its
// syndrome; zero where no such burst has that syndrome. No two share one.
constexpr std::array<std::uint32_t, 1 << checkwordBits> burstTable()
{
    std::array<std::uint32_t, 1 << checkwordBits> table {};
    for (int length = 1; length <= longestCorrectableBurst; ++length) {
        // A burst starts and ends with an error; the bits between may be either.
        const std::uint32_t ends = length == 1 ? 1u : (1u | (1u << (length - 1)));
        for (std::uint32_t middle = 0; middle < (length > 2 ? 1u << (length - 2) : 1u); ++middle) {
            const std::uint32_t pattern = ends | (middle << 1);
            for (int shift = 0; shift + length <= blockBits; ++shift)
                table[syndromeOf(pattern << shift)] = pattern << shift;
        }
    }
    return table;
}

} // namespace

Offset offsetAt(int block, bool versionB)
{
    switch (block) {
    case 0: return Offset::A;
    case 1: return Offset::B;
    case 2: return versionB ? Offset::CPrime : Offset::C;
    default: return Offset::D;
    }
}

int placeOf(Offset offset)
{
    switch (offset) {
    case Offset::A: return 0;
    case Offset::B: return 1;
    case Offset::C:
    case Offset::CPrime: return 2;
    case Offset::D: return 3;
    }
    return 0;
}

std::uint16_t offsetWord(Offset offset)
{
    return offsetWords[std::size_t(offset)];
}

std::uint16_t checkword(std::uint16_t information, Offset offset)
{
    // The remainder of information · x^10 divided by the generator.
    std::uint32_t remainder = std::uint32_t(information) << checkwordBits;
    for (int bit = blockBits - 1; bit >= checkwordBits; --bit) {
        if ((remainder >> bit) & 1)
            remainder ^= generator << (bit - checkwordBits);
    }
    return std::uint16_t(remainder ^ offsetWord(offset));
}

std::uint32_t encodeBlock(std::uint16_t information, Offset offset)
{
    return (std::uint32_t(information) << checkwordBits) | checkword(information, offset);
}

std::uint16_t syndrome(std::uint32_t block)
{
    return syndromeOf(block & blockMask);
}

std::optional<Offset> offsetOfSyndrome(std::uint16_t value)
{
    for (std::size_t i = 0; i < offsetSyndromes.size(); ++i) {
        if (offsetSyndromes[i] == value)
            return Offset(i);
    }
    return std::nullopt;
}

std::optional<std::uint32_t> burstError(std::uint32_t block, Offset expected, int longestBurst)
{
    static constexpr std::array<std::uint32_t, 1 << checkwordBits> bursts = burstTable();
    const std::uint16_t received = syndromeOf(block & blockMask);
    const std::uint16_t wanted = offsetSyndromes[std::size_t(expected)];
    if (received == wanted)
        return 0;
    const std::uint32_t error = bursts[received ^ wanted];
    if (error == 0 || int(std::bit_width(error)) - std::countr_zero(error) > longestBurst)
        return std::nullopt;
    return error;
}

std::optional<DecodedBlock> decodeBlock(std::uint32_t block, Offset expected, int longestBurst)
{
    const std::optional<std::uint32_t> error = burstError(block, expected, longestBurst);
    if (!error)
        return std::nullopt;
    return DecodedBlock {std::uint16_t(((block & blockMask) ^ *error) >> checkwordBits), std::popcount(*error)};
}

} // namespace koltar::rds
