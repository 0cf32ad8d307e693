#include "rds/group_builder.h"

namespace koltar::rds {

namespace {

std::uint16_t block2(const GroupHeader &header, int groupType, int typeBits)
{
    return std::uint16_t((groupType << 12) | (header.trafficProgramme ? 1 << 10 : 0)
                         | ((header.programmeType & 31) << 5) | (typeBits & 31));
}

std::uint16_t bytePair(int high, int low)
{
    return std::uint16_t(((high & 255) << 8) | (low & 255));
}

QList<std::uint16_t> afPairs(const QList<int> &codes)
{
    if (codes.isEmpty())
        return {bytePair(afNoListCode, afFillerCode)};
    QList<int> sequence {afNoListCode + int(codes.size())};
    sequence += codes;
    if (sequence.size() % 2 != 0)
        sequence.append(afFillerCode);
    QList<std::uint16_t> pairs;
    for (qsizetype i = 0; i < sequence.size(); i += 2)
        pairs.append(bytePair(sequence[i], sequence[i + 1]));
    return pairs;
}

} // namespace

QList<Group> psGroups(const GroupHeader &header, const PsGroupFields &fields,
                      const QByteArray &frame)
{
    const QByteArray text = frame.leftJustified(psBytes, ' ', true);
    const QList<std::uint16_t> pairs = afPairs(fields.afCodes);
    QList<Group> groups;
    for (int segment = 0; segment < 4; ++segment) {
        // Block 2 ends with TA, MS, one DI bit and the segment; segment 0 carries
        // DI bit d3, segment 3 bit d0 (IEC 62106:2015, 6.1.5.1).
        const int diBit = (fields.decoderIdBits >> (3 - segment)) & 1;
        const int typeBits = (fields.trafficAnnouncement ? 16 : 0) | (fields.music ? 8 : 0)
                             | (diBit << 2) | segment;
        groups.append(Group {{header.pi, block2(header, 0, typeBits), pairs[segment % pairs.size()],
                              bytePair(text[2 * segment], text[2 * segment + 1])}});
    }
    return groups;
}

QList<Group> radiotextGroups(const GroupHeader &header, const QByteArray &text, bool abFlag)
{
    QByteArray onAir = text.left(radiotextBytesA);
    if (onAir.size() < radiotextBytesA)
        onAir += radiotextEnd;
    while (onAir.size() % 4 != 0)
        onAir += ' ';
    QList<Group> groups;
    for (qsizetype segment = 0; segment * 4 < onAir.size(); ++segment) {
        const int typeBits = (abFlag ? 16 : 0) | int(segment);
        const qsizetype at = segment * 4;
        groups.append(Group {{header.pi, block2(header, 2, typeBits),
                              bytePair(onAir[at], onAir[at + 1]),
                              bytePair(onAir[at + 2], onAir[at + 3])}});
    }
    return groups;
}

Group clockTimeGroup(const GroupHeader &header, const ClockBytes &bytes)
{
    // Block 2 ends with MJD bits 16 and 15; blocks 3 and 4 are the other four bytes
    // (IEC 62106:2015, 6.1.5.6).
    return {{header.pi, block2(header, 4, bytes[0] & 3), bytePair(bytes[1], bytes[2]),
             bytePair(bytes[3], bytes[4])}};
}

} // namespace koltar::rds
