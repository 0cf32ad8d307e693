#include "rds/station_receiver.h"

#include <algorithm>

namespace koltar::rds {

namespace {

constexpr int maxFrequencyCode = afFillerCode - 1;
// Bounds what a stream of made-up other-network PIs may take.
constexpr qsizetype otherNetworksKept = 32;

std::optional<std::uint16_t> piOf(const ReceivedGroup &group)
{
    if (group.blocks[0])
        return group.blocks[0];
    // Version B groups repeat the PI in block 3.
    if (group.offsetCPrime)
        return group.blocks[2];
    return std::nullopt;
}

} // namespace

void StationReceiver::Halves::set(int half, std::uint16_t block)
{
    bytes[2 * half] = highByte(block);
    bytes[2 * half + 1] = lowByte(block);
    received |= quint64(1) << half;
    sinceRead |= quint64(1) << half;
}

void StationReceiver::receive(const ReceivedGroup &group)
{
    ++m_counts.groups;
    for (const std::optional<std::uint16_t> &block : group.blocks)
        ++(block ? m_counts.blocksReceived : m_counts.blocksLost);

    if (!group.blocks[1])
        return;
    const std::optional<std::uint16_t> pi = piOf(group);
    if (!pi || !acceptPi(*pi))
        return;
    const std::uint16_t block2 = *group.blocks[1];
    ++m_readings.pi;
    m_station.programmeType = programmeTypeOf(block2);
    m_station.trafficProgramme = trafficProgrammeOf(block2);
    const bool versionB = isVersionB(block2);
    switch (groupTypeOf(block2)) {
    case 0:
        receiveBasicTuning(group, versionB);
        break;
    case 1:
        if (!versionB)
            receiveCountryCode(group);
        break;
    case 2:
        receiveRadiotext(group, versionB);
        break;
    case 4:
        if (!versionB)
            receiveClockTime(group);
        break;
    case 10:
        if (!versionB)
            receiveProgrammeTypeName(group);
        break;
    case 14:
        if (!versionB)
            receiveOtherNetwork(group);
        break;
    default:
        break;
    }
}

bool StationReceiver::acceptPi(std::uint16_t pi)
{
    if (!m_station.pi || *m_station.pi == pi) {
        m_station.pi = pi;
        m_newPi.reset();
        return true;
    }
    if (m_newPi != pi) {
        m_newPi = pi;
        return false;
    }
    m_station = {};
    m_partial = {};
    m_station.pi = pi;
    m_newPi.reset();
    return true;
}

void StationReceiver::receiveBasicTuning(const ReceivedGroup &group, bool versionB)
{
    const std::uint16_t block2 = *group.blocks[1];
    const int address = block2 & 3;
    m_station.trafficAnnouncement = ((block2 >> 4) & 1) != 0;
    m_station.music = ((block2 >> 3) & 1) != 0;
    ++m_readings.basicTuning;

    // Segment 0 carries DI bit d3, segment 3 bit d0.
    const int diMask = 1 << (3 - address);
    m_partial.decoderIdBits = (block2 & 4) ? (m_partial.decoderIdBits | diMask)
                                           : (m_partial.decoderIdBits & ~diMask);
    m_partial.decoderIdSeen |= diMask;
    m_partial.decoderIdSinceRead |= diMask;
    if (m_partial.decoderIdSeen == 15)
        m_station.decoderIdBits = m_partial.decoderIdBits;
    if (m_partial.decoderIdSinceRead == 15) {
        ++m_readings.decoderId;
        m_partial.decoderIdSinceRead = 0;
    }

    if (!versionB)
        receiveAfPair(group.blocks[2]);
    receivePsSegment(address, group.blocks[3]);
}

void StationReceiver::receivePsSegment(int address, const std::optional<std::uint16_t> &block)
{
    // Only segments in order make a frame, so that two frames are never mixed.
    if (address == 0)
        m_partial.psNextSegment = 0;
    if (!block || address != m_partial.psNextSegment) {
        m_partial.psNextSegment = -1;
        return;
    }
    m_partial.psFrame[2 * address] = highByte(*block);
    m_partial.psFrame[2 * address + 1] = lowByte(*block);
    if (address < 3) {
        m_partial.psNextSegment = address + 1;
        return;
    }
    m_partial.psNextSegment = -1;
    ++m_readings.ps;
    QList<QByteArray> &frames = m_station.psFrames;
    if (frames.isEmpty() || frames.last() != m_partial.psFrame)
        frames.append(m_partial.psFrame);
    if (frames.size() > psFramesKept)
        frames.removeFirst();
}

void StationReceiver::receiveAfPair(const std::optional<std::uint16_t> &block)
{
    // A pair missed leaves the list short of its count until the next count code.
    if (!block)
        return;
    const int first = highByte(*block) & 0xFF;
    const int second = lowByte(*block) & 0xFF;
    QList<int> codes;
    if (first >= afNoListCode && first <= afNoListCode + afMaxCount) {
        m_partial.afCount = first - afNoListCode;
        m_partial.afCodes.clear();
        codes = {second};
    } else if (m_partial.afCount >= 0) {
        codes = {first, second};
    }
    for (int code : codes) {
        if (code <= maxFrequencyCode && m_partial.afCodes.size() < m_partial.afCount)
            m_partial.afCodes.append(code);
    }
    if (m_partial.afCount >= 0 && m_partial.afCodes.size() == m_partial.afCount) {
        m_station.alternativeFrequencies = m_partial.afCodes;
        ++m_readings.alternativeFrequencies;
        m_partial.afCount = -1;
    }
}

void StationReceiver::receiveRadiotext(const ReceivedGroup &group, bool versionB)
{
    const std::uint16_t block2 = *group.blocks[1];
    const bool ab = ((block2 >> 4) & 1) != 0;
    const int address = block2 & 15;
    Halves &text = m_partial.radiotext;
    // A new text: the flag flipped, or the other version took over.
    if (m_station.radiotextAb != ab || m_partial.radiotextVersionB != versionB) {
        text = Halves(versionB ? radiotextBytesB : radiotextBytesA);
        m_partial.radiotextVersionB = versionB;
        m_station.radiotext.reset();
    }
    m_station.radiotextAb = ab;
    if (versionB) {
        if (group.blocks[3])
            text.set(address, *group.blocks[3]);
    } else {
        for (int block = 2; block <= 3; ++block) {
            if (group.blocks[block])
                text.set(2 * address + block - 2, *group.blocks[block]);
        }
    }
    qsizetype length = text.bytes.size();
    for (qsizetype at = 0; at < text.bytes.size(); ++at) {
        if (!text.has(int(at / 2)))
            return;
        if (text.bytes[at] == radiotextEnd) {
            length = at;
            break;
        }
    }
    m_station.radiotext = text.bytes.left(length);
    // Read again once every half up to the end came again.
    const int halves = int(std::min(length, text.bytes.size() - 1) / 2) + 1;
    const quint64 needed = (quint64(1) << halves) - 1;
    if ((text.sinceRead & needed) == needed) {
        ++m_readings.radiotext;
        text.sinceRead = 0;
    }
}

void StationReceiver::receiveClockTime(const ReceivedGroup &group)
{
    if (!group.blocks[2] || !group.blocks[3])
        return;
    const ClockTime time =
        decodeClockBytes(clockBytesOf(*group.blocks[1], *group.blocks[2], *group.blocks[3]));
    // Receivers ignore a time that cannot be.
    if (time.hour <= 23 && time.minute <= 59) {
        m_station.clockTime = time;
        ++m_readings.clockTime;
    }
}

void StationReceiver::receiveCountryCode(const ReceivedGroup &group)
{
    // Variant 0 of block 3 carries the ECC in its low byte.
    if (group.blocks[2] && ((*group.blocks[2] >> 12) & 7) == 0)
        m_station.extendedCountryCode = *group.blocks[2] & 0xFF;
}

void StationReceiver::receiveProgrammeTypeName(const ReceivedGroup &group)
{
    const std::uint16_t block2 = *group.blocks[1];
    const bool ab = ((block2 >> 4) & 1) != 0;
    const int address = block2 & 1;
    Halves &name = m_partial.programmeTypeName;
    if (m_partial.programmeTypeNameAb != ab) {
        name = Halves(psBytes);
        m_partial.programmeTypeNameAb = ab;
        m_station.programmeTypeName.reset();
    }
    for (int block = 2; block <= 3; ++block) {
        if (group.blocks[block])
            name.set(2 * address + block - 2, *group.blocks[block]);
    }
    if (name.received == 15)
        m_station.programmeTypeName = name.bytes;
}

void StationReceiver::receiveOtherNetwork(const ReceivedGroup &group)
{
    // Variants 0 to 3 carry the other network's PS, two bytes each; block 4 its PI.
    const int variant = *group.blocks[1] & 15;
    if (variant > 3 || !group.blocks[2] || !group.blocks[3])
        return;
    const std::uint16_t otherPi = *group.blocks[3];
    QMap<std::uint16_t, Halves> &networks = m_partial.otherNetworks;
    if (!networks.contains(otherPi) && networks.size() >= otherNetworksKept)
        return;
    auto name = networks.find(otherPi);
    if (name == networks.end())
        name = networks.insert(otherPi, Halves(psBytes));
    name->set(variant, *group.blocks[2]);
    if (name->received == 15)
        m_station.otherNetworkNames.insert(otherPi, name->bytes);
}

} // namespace koltar::rds
