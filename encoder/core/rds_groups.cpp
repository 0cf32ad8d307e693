#include "encoder/core/rds_groups.h"

#include "encoder/core/ps_display.h"

namespace koltar::encoder {

namespace {

// Block 2 up to the five bits that belong to the group type: type, version A, TP, PTY.
std::uint16_t block2(const StationState &state, int groupType, int lowBits)
{
    return static_cast<std::uint16_t>((groupType << 12) | (state.trafficProgramme ? 1 << 10 : 0)
                                      | ((state.programmeType & 31) << 5) | (lowBits & 31));
}

std::uint16_t bytePair(int high, int low)
{
    return static_cast<std::uint16_t>(((high & 255) << 8) | (low & 255));
}

// AF method A: the count code, then the frequencies, two per group, the last
// pair filled up with the filler code. No list: "no AF exists" and the filler.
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

QList<RdsGroup> psGroups(const StationState &state, const QByteArray &frame)
{
    const QByteArray text = frame.leftJustified(psDisplayWidth, ' ', true);
    const QList<std::uint16_t> pairs = afPairs(state.alternativeFrequencies);
    const int diBits = decoderIdBits(state.decoderId);
    QList<RdsGroup> groups;
    for (int segment = 0; segment < 4; ++segment) {
        // Segment 0 carries DI bit d3, segment 3 bit d0.
        const int diBit = (diBits >> (3 - segment)) & 1;
        const int lowBits = (state.trafficAnnouncement ? 16 : 0) | (state.music ? 8 : 0)
                            | (diBit << 2) | segment;
        groups.append(RdsGroup {{static_cast<std::uint16_t>(state.pi), block2(state, 0, lowBits),
                        pairs[segment % pairs.size()],
                        bytePair(text[2 * segment], text[2 * segment + 1])}});
    }
    return groups;
}

QList<RdsGroup> radiotextGroups(const StationState &state)
{
    QByteArray text = state.radiotext.left(radiotextOnAirBytes);
    if (text.size() < radiotextOnAirBytes)
        text += '\r';
    while (text.size() % 4 != 0)
        text += ' ';
    QList<RdsGroup> groups;
    for (qsizetype segment = 0; segment * 4 < text.size(); ++segment) {
        const int lowBits = (state.radiotextAb ? 16 : 0) | int(segment);
        const qsizetype at = segment * 4;
        groups.append(RdsGroup {{static_cast<std::uint16_t>(state.pi), block2(state, 2, lowBits),
                        bytePair(text[at], text[at + 1]), bytePair(text[at + 2], text[at + 3])}});
    }
    return groups;
}

RdsGroup clockTimeGroup(const StationState &state, const ClockBytes &bytes)
{
    // Block 2 ends with MJD bits 16 and 15; blocks 3 and 4 are the other four bytes.
    return {{static_cast<std::uint16_t>(state.pi), block2(state, 4, bytes[0] & 3),
             bytePair(bytes[1], bytes[2]), bytePair(bytes[3], bytes[4])}};
}

QByteArray groupHexLine(const RdsGroup &group)
{
    QByteArray line;
    for (std::uint16_t block : group.blocks) {
        if (!line.isEmpty())
            line += ' ';
        line += QByteArray::number(block, 16).rightJustified(4, '0').toUpper();
    }
    return line;
}

} // namespace koltar::encoder
