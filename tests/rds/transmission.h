#pragma once

// Data bits on their way from the modulator to the demodulator, the harm done
// to them there, and the groups that block sync finds in what arrives.

#include "rds/block_sync.h"
#include "rds/group.h"

#include <QList>
#include <QRandomGenerator>
#include <ostream>

namespace koltar::rds::testing {

using Bits = QList<bool>;

Bits bitsOf(const QList<Group> &groups);
Bits bitsOf(const QByteArray &zerosAndOnes);
Bits randomBits(QRandomGenerator &random, qsizetype count);
Group randomGroup(QRandomGenerator &random);
// The groups as received when nothing is lost.
QList<ReceivedGroup> intact(const QList<Group> &groups);
// Flips the bits of `pattern` (its lowest `length` bits, the highest first) from `at` on.
void flipBurst(Bits &bits, qsizetype at, std::uint32_t pattern, int length);

struct Reception {
    QList<ReceivedGroup> groups;
    BlockSync::Counts counts;
};

// Everything BlockSync hands out for `bits`, flushed at their end.
Reception synchronise(const Bits &bits, int longestBurst = safelyCorrectableBurst);
// The same, each bit with its confidence as a demodulator gives it.
Reception synchronise(const Bits &bits, const QList<float> &confidence);
// The blocks of each group, however they were read.
QList<std::array<std::optional<std::uint16_t>, blocksPerGroup>> blocksOf(const QList<ReceivedGroup> &groups);

} // namespace koltar::rds::testing

namespace koltar::rds {

// Groups in test messages as decoders write them.
void PrintTo(const Group &group, std::ostream *out);
void PrintTo(const ReceivedGroup &group, std::ostream *out);

} // namespace koltar::rds
