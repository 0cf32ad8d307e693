#pragma once

// An RDS group: four 16-bit blocks (IEC 62106:2015, section 5), block 1 the PI,
// block 2 the group type, the version, TP, PTY and five bits of the type's own
// (the codes: EN 50067, section 3). As received, a block that
// could not be corrected is lost, and a corrected one says by how many bits,
// since a correction may be wrong where an intact block is not.

#include "commands/command_values.h"

#include <QtGlobal>
#include <array>
#include <cstdint>
#include <optional>

namespace koltar::rds {

constexpr int blocksPerGroup = 4;

constexpr int psBytes = 8; // two a 0A/0B group (IEC 62106:2015, 6.1.5.1)
// Radiotext (IEC 62106:2015, 6.1.5.3), ended early by a carriage return.
constexpr int radiotextBytesA = radiotextOnAirBytes; // 2A: four bytes a segment
constexpr int radiotextBytesB = 32; // 2B: two bytes a segment
constexpr char radiotextEnd = '\r';

// AF method A (EN 50067, 3.2.1.6): a count code first, then the frequencies, two a group.
using koltar::afFillerCode; // 0 to 204 are frequencies
using koltar::afNoListCode; // count codes are 224 + number of frequencies
constexpr int afMaxCount = 25;

struct Group {
    std::array<std::uint16_t, blocksPerGroup> blocks {};
    bool operator==(const Group &) const = default;
};

struct ReceivedGroup {
    std::array<std::optional<std::uint16_t>, blocksPerGroup> blocks;
    // The bits corrected in each block received; 0: received intact.
    std::array<std::uint8_t, blocksPerGroup> correctedBits {};
    bool offsetCPrime = false; // block 3 came with offset C′, as in version B groups

    bool intact(int block) const { return blocks[block] && correctedBits[block] == 0; }
    bool operator==(const ReceivedGroup &) const = default;
};

// The blocks of the group that were received intact; the corrected ones lost.
ReceivedGroup intactBlocksOf(const ReceivedGroup &group);

// The group as it arrives when nothing is lost.
ReceivedGroup receivedIntact(const Group &group);

// Block 2's fields.
constexpr int groupTypeOf(std::uint16_t block2) { return block2 >> 12; }
constexpr bool isVersionB(std::uint16_t block2) { return (block2 >> 11) & 1; }
constexpr bool trafficProgrammeOf(std::uint16_t block2) { return (block2 >> 10) & 1; }
constexpr int programmeTypeOf(std::uint16_t block2) { return (block2 >> 5) & 31; }

constexpr char highByte(std::uint16_t block) { return char(block >> 8); }
constexpr char lowByte(std::uint16_t block) { return char(block & 0xFF); }

} // namespace koltar::rds
