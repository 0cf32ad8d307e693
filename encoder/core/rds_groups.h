#pragma once

// The RDS groups the encoder transmits for its state: 0A (PS, TA, MS, DI and
// AF method A), 2A (radiotext) and 4A (clock time). Every group carries the
// PI in block 1 and TP and PTY in block 2.

#include "encoder/core/clock_time.h"
#include "encoder/core/station_state.h"

#include <QByteArray>
#include <QList>
#include <array>
#include <cstdint>

namespace koltar::encoder {

struct RdsGroup {
    std::array<std::uint16_t, 4> blocks {};
    bool operator==(const RdsGroup &) const = default;
};

// The four 0A groups that carry the eight characters of `frame`.
QList<RdsGroup> psGroups(const StationState &state, const QByteArray &frame);
// The 2A groups of the radiotext: its first 64 bytes, a shorter text ended
// by 0x0D and its last segment filled with spaces.
QList<RdsGroup> radiotextGroups(const StationState &state);
// The 4A group with the TI bytes in place, unchanged.
RdsGroup clockTimeGroup(const StationState &state, const ClockBytes &bytes);

// "PPPP BBBB CCCC DDDD", the line format that RDS decoders read.
QByteArray groupHexLine(const RdsGroup &group);

} // namespace koltar::encoder
