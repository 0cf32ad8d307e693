#pragma once

// The error protection of every block (IEC 62106:2015, section 5): a 10-bit
// checkword of the generator polynomial x^10 + x^8 + x^7 + x^5 + x^4 + x^3 + 1
// (the code: its Annex B), with an offset word added that marks the block's
// place in the group (the words: its Annex A; their syndromes: EN 50067, Annex
// C). The code can correct a burst of up to five bits by the syndrome, but a
// longer burst often has the syndrome of a short one and comes out wrong: about
// a third of random bursts of 6 to 10 bits pass as a burst of up to five,
// against one in twenty as a burst of up to two. So a receiver corrects only
// short bursts (the burst correction of Annex B, held shorter than the code
// allows), loses what it cannot correct, and a corrected block says how many
// bits it changed.

#include <cstdint>
#include <optional>

namespace koltar::rds {

constexpr int blockBits = 26;
constexpr int checkwordBits = 10;
constexpr std::uint32_t blockMask = (1u << blockBits) - 1;

enum class Offset { A, B, C, CPrime, D };

// The offset of each place in a group; block 3 of a version B group has C′.
Offset offsetAt(int block, bool versionB);
// The place of a block with this offset: 0 to 3.
int placeOf(Offset offset);

std::uint16_t offsetWord(Offset offset);
// The checkword with the offset word added, as sent.
std::uint16_t checkword(std::uint16_t information, Offset offset);
// The 26 bits of a block, the first sent highest.
std::uint32_t encodeBlock(std::uint16_t information, Offset offset);

std::uint16_t syndrome(std::uint32_t block);
// The offset whose block has this syndrome when received without error.
std::optional<Offset> offsetOfSyndrome(std::uint16_t syndrome);

// The longest burst the code corrects at all, and the longest a receiver
// corrects by default.
constexpr int longestCorrectableBurst = 5;
constexpr int safelyCorrectableBurst = 2;

struct DecodedBlock {
    std::uint16_t information = 0;
    int correctedBits = 0; // 0: intact; else a burst was corrected, so errors may remain
    bool corrected() const { return correctedBits > 0; }
    bool operator==(const DecodedBlock &) const = default;
};

// The information of a block received where `expected` belongs, with a
// burst of up to `longestBurst` bits corrected if need be. Some short bursts
// leave the syndrome of a block intact under another offset, so such a block
// is corrected too: a block of another place may come out corrected, never
// intact.
std::optional<DecodedBlock> decodeBlock(std::uint32_t block, Offset expected,
                                        int longestBurst = safelyCorrectableBurst);
// The burst of up to `longestBurst` bits whose correction makes the block check
// under `expected`; 0 when the block is intact, none when no such burst does.
std::optional<std::uint32_t> burstError(std::uint32_t block, Offset expected, int longestBurst);

} // namespace koltar::rds
