#include "rds/block_sync.h"

#include <algorithm>
#include <bit>

namespace koltar::rds {

namespace {

constexpr Offset allOffsets[] = {Offset::A, Offset::B, Offset::C, Offset::CPrime, Offset::D};

} // namespace

std::array<bool, groupBitCount> groupBits(const Group &group)
{
    std::array<bool, groupBitCount> bits {};
    const bool versionB = isVersionB(group.blocks[1]);
    for (int block = 0; block < blocksPerGroup; ++block) {
        const std::uint32_t word = encodeBlock(group.blocks[block], offsetAt(block, versionB));
        for (int i = 0; i < blockBits; ++i)
            bits[block * blockBits + i] = (word >> (blockBits - 1 - i)) & 1;
    }
    return bits;
}

BlockSync::BlockSync(GroupHandler onGroup, int longestBurst)
    : m_onGroup(std::move(onGroup)), m_longestBurst(longestBurst)
{
    m_pulses.fill(-1);
}

void BlockSync::push(std::span<const bool> bits)
{
    for (bool bit : bits)
        push(bit);
}

void BlockSync::push(bool bit, float confidence)
{
    m_soft = true;
    m_confidences[std::size_t((m_bitCount + 1) % qint64(m_confidences.size()))] = confidence;
    push(bit);
}

void BlockSync::push(bool bit)
{
    m_register = (m_register << 1) | (bit ? 1u : 0u);
    ++m_bitCount;
    const std::uint32_t window = m_register & blockMask;
    m_windows[m_bitCount % m_windows.size()] = window;

    const int place = pulse(window);
    const bool mayMove = !m_inSync || (m_badRun >= badRunBeforeMoving && m_bitCount != m_blockEnd);
    if (place >= 0 && mayMove && syncEvidence(place)) {
        if (m_inSync)
            loseSync();
        acquire(place);
        return;
    }
    m_pulses[m_bitCount % m_pulses.size()] = std::int8_t(place);
    if (m_inSync && m_bitCount == m_blockEnd + 1)
        readBlock(true);
}

void BlockSync::flush()
{
    if (m_inSync && m_bitCount == m_blockEnd)
        readBlock(false);
    handOutHeld();
}

int BlockSync::pulse(std::uint32_t window) const
{
    if (m_bitCount < blockBits)
        return -1;
    const std::optional<Offset> offset = offsetOfSyndrome(syndrome(window));
    return offset ? placeOf(*offset) : -1;
}

bool BlockSync::syncEvidence(int place) const
{
    int pulses = 1;
    for (int distance = 1; distance <= maxPulseDistance; ++distance) {
        const qint64 at = m_bitCount - qint64(distance) * blockBits;
        if (at < blockBits)
            return false;
        const int earlier = m_pulses[at % m_pulses.size()];
        if (earlier >= 0 && (earlier + distance) % blocksPerGroup == place && ++pulses == pulsesForSync)
            return true;
    }
    return false;
}

void BlockSync::acquire(int place)
{
    m_inSync = true;
    ++m_counts.syncsAcquired;
    m_pulses.fill(-1);
    m_group = {};
    m_held.reset();
    m_place = 0;
    m_badRun = 0;
    m_bad.fill(false);
    m_badCount = 0;
    // The blocks of this group before the one just found, from the windows kept.
    for (int back = place; back >= 1; --back) {
        const qint64 end = m_bitCount - qint64(back) * blockBits;
        record(end >= blockBits ? decide(end, true) : std::nullopt);
    }
    record(decide(m_bitCount, false));
    m_blockEnd = m_bitCount + blockBits;
}

void BlockSync::readBlock(bool lateBitArrived)
{
    // With the bit after the block in, the register holds the block ending
    // one bit late at its lowest, and the one ending in its place above that.
    const qint64 nominal = m_bitCount - (lateBitArrived ? 1 : 0);
    int slip = 0;
    std::optional<Decision> decision = decide(nominal, false);
    if (!decision) {
        if ((decision = decide(nominal - 1, false)))
            slip = -1;
        else if (lateBitArrived && (decision = decide(m_bitCount, false)))
            slip = 1;
    }
    if (slip != 0)
        dropCorrectionsBeforeSlip();
    else if (!decision)
        decision = decide(nominal, true);
    record(decision);
    m_blockEnd += blockBits + slip;
}

std::optional<BlockSync::Decision> BlockSync::decide(qint64 end, bool mayCorrect) const
{
    // Block 3 is C in version A groups and C′ in version B ones. Intact under
    // either, it is believed over a corrected block 2; a correction takes the
    // offset block 2 tells, or with block 2 lost the one that corrects alone.
    const std::uint32_t window = m_windows[std::size_t(end % qint64(m_windows.size()))];
    const std::optional<std::uint16_t> &block2 = m_group.group.blocks[1];
    std::optional<Decision> best;
    std::optional<SoftCorrection> bestSoft;
    bool ambiguous = false;
    for (Offset offset : allOffsets) {
        if (placeOf(offset) != m_place)
            continue;
        const bool cPrime = offset == Offset::CPrime;
        const bool agrees = m_place != 2 || !block2 || isVersionB(*block2) == cPrime;
        if (const std::optional<DecodedBlock> intact = decodeBlock(window, offset, 0)) {
            if (!agrees && m_group.readings[1] == Reading::Intact)
                return std::nullopt;
            return Decision {*intact, cPrime, !agrees};
        }
        if (!mayCorrect || !agrees)
            continue;
        std::optional<SoftCorrection> soft;
        const std::optional<DecodedBlock> block = corrected(window, end, offset, &soft);
        if (!block)
            continue;
        if (!best) {
            best = Decision {*block, cPrime, false};
            bestSoft = soft;
        } else if (soft && bestSoft && soft->cost < bestSoft->cost) {
            ambiguous = !standsClear(*soft, bestSoft);
            best = Decision {*block, cPrime, false};
            bestSoft = soft;
        } else {
            ambiguous = !soft || !bestSoft || !standsClear(*bestSoft, soft);
        }
    }
    if (ambiguous)
        return std::nullopt;
    return best;
}

std::optional<DecodedBlock> BlockSync::corrected(std::uint32_t window, qint64 end, Offset offset,
                                                 std::optional<SoftCorrection> *soft) const
{
    if (!m_soft)
        return decodeBlock(window, offset, m_longestBurst);
    BlockConfidence confidence {};
    for (int bit = 0; bit < blockBits; ++bit)
        confidence[std::size_t(bit)] = m_confidences[std::size_t((end - bit) % qint64(m_confidences.size()))];
    *soft = softCorrection(window, offset, confidence, m_longestBurst);
    if (!*soft)
        return std::nullopt;
    return DecodedBlock {std::uint16_t((window ^ (*soft)->error) >> checkwordBits), std::popcount((*soft)->error)};
}

void BlockSync::record(const std::optional<Decision> &decision)
{
    if (m_place == 0)
        handOutHeld();
    Reading reading = Reading::Lost;
    if (decision) {
        if (decision->overrulesBlock2)
            forget(m_group, 1);
        m_group.group.blocks[m_place] = decision->block.information;
        m_group.group.correctedBits[m_place] = std::uint8_t(decision->block.correctedBits);
        if (m_place == 2)
            m_group.group.offsetCPrime = decision->cPrime;
        reading = decision->block.corrected() ? Reading::Corrected : Reading::Intact;
        ++m_counts.blocksReceived;
        if (decision->block.corrected())
            ++m_counts.blocksCorrected;
    } else {
        ++m_counts.blocksLost;
    }
    m_group.readings[m_place] = reading;

    const bool bad = reading != Reading::Intact;
    m_badRun = bad ? m_badRun + 1 : 0;
    m_badCount += int(bad) - int(m_bad[m_badIndex]);
    m_bad[m_badIndex] = bad;
    m_badIndex = (m_badIndex + 1) % errorWindow;

    if (m_place == blocksPerGroup - 1) {
        m_held = m_group;
        m_group = {};
        m_place = 0;
    } else {
        ++m_place;
    }
    if (m_badCount > maxBadInWindow)
        loseSync();
}

void BlockSync::forget(GroupReading &reading, int place)
{
    if (reading.readings[place] != Reading::Corrected)
        return;
    reading.group.blocks[place].reset();
    reading.group.correctedBits[place] = 0;
    if (place == 2)
        reading.group.offsetCPrime = false;
    reading.readings[place] = Reading::Lost;
    --m_counts.blocksReceived;
    --m_counts.blocksCorrected;
    ++m_counts.blocksLost;
}

void BlockSync::dropCorrectionsBeforeSlip()
{
    // Back to the last block read intact, in this group and the one held.
    for (int place = m_place - 1; place >= 0; --place) {
        if (m_group.readings[place] == Reading::Intact)
            return;
        forget(m_group, place);
    }
    for (int place = blocksPerGroup - 1; m_held && place >= 0; --place) {
        if (m_held->readings[place] == Reading::Intact)
            return;
        forget(*m_held, place);
    }
}

void BlockSync::handOutHeld()
{
    if (!m_held)
        return;
    dropCorrectionsWithoutIntactBlock(*m_held);
    const ReceivedGroup group = m_held->group;
    m_held.reset();
    m_onGroup(group);
}

void BlockSync::dropCorrectionsWithoutIntactBlock(GroupReading &reading)
{
    if (std::find(reading.readings.begin(), reading.readings.end(), Reading::Intact) != reading.readings.end())
        return;
    for (int place = 0; place < blocksPerGroup; ++place)
        forget(reading, place);
}

void BlockSync::loseSync()
{
    handOutHeld();
    m_inSync = false;
    ++m_counts.syncsLost;
    m_group = {};
    m_pulses.fill(-1);
}

} // namespace koltar::rds
