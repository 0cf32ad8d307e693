#include "transmission.h"

#include "rds/hex_line.h"

namespace koltar::rds::testing {

Bits bitsOf(const QList<Group> &groups)
{
    Bits bits;
    for (const Group &group : groups) {
        for (bool bit : groupBits(group))
            bits.append(bit);
    }
    return bits;
}

Bits bitsOf(const QByteArray &zerosAndOnes)
{
    Bits bits;
    for (char c : zerosAndOnes)
        bits.append(c == '1');
    return bits;
}

Bits randomBits(QRandomGenerator &random, qsizetype count)
{
    Bits bits;
    for (qsizetype i = 0; i < count; ++i)
        bits.append(random.bounded(2) == 1);
    return bits;
}

Group randomGroup(QRandomGenerator &random)
{
    Group group;
    for (std::uint16_t &block : group.blocks)
        block = std::uint16_t(random.bounded(0x10000));
    return group;
}

QList<ReceivedGroup> intact(const QList<Group> &groups)
{
    QList<ReceivedGroup> received;
    for (const Group &group : groups)
        received.append(receivedIntact(group));
    return received;
}

void flipBurst(Bits &bits, qsizetype at, std::uint32_t pattern, int length)
{
    for (int i = 0; i < length; ++i) {
        if ((pattern >> (length - 1 - i)) & 1)
            bits[at + i] = !bits[at + i];
    }
}

QList<std::array<std::optional<std::uint16_t>, blocksPerGroup>> blocksOf(const QList<ReceivedGroup> &groups)
{
    QList<std::array<std::optional<std::uint16_t>, blocksPerGroup>> blocks;
    for (const ReceivedGroup &group : groups)
        blocks.append(group.blocks);
    return blocks;
}

Reception synchronise(const Bits &bits, int longestBurst)
{
    Reception reception;
    BlockSync sync([&](const ReceivedGroup &group) { reception.groups.append(group); }, longestBurst);
    sync.push(std::span<const bool>(bits.constData(), std::size_t(bits.size())));
    sync.flush();
    reception.counts = sync.counts();
    return reception;
}

Reception synchronise(const Bits &bits, const QList<float> &confidence)
{
    Reception reception;
    BlockSync sync([&](const ReceivedGroup &group) { reception.groups.append(group); });
    for (qsizetype i = 0; i < bits.size(); ++i)
        sync.push(bits[i], confidence[i]);
    sync.flush();
    reception.counts = sync.counts();
    return reception;
}

} // namespace koltar::rds::testing

namespace koltar::rds {

void PrintTo(const Group &group, std::ostream *out)
{
    *out << groupHexLine(group).toStdString();
}

void PrintTo(const ReceivedGroup &group, std::ostream *out)
{
    *out << groupHexLine(group).toStdString() << (group.offsetCPrime ? " (C')" : "");
    for (int block = 0; block < blocksPerGroup; ++block) {
        if (group.correctedBits[block] != 0)
            *out << " (block " << block + 1 << ": " << int(group.correctedBits[block]) << " bits corrected)";
    }
}

} // namespace koltar::rds
