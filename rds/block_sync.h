#pragma once

// The stream of data bits between the MPX signal and the groups: groupBits
// makes it for the modulator, BlockSync finds the groups in what the
// demodulator hands out.
//
// Group and block synchronisation by the offset words is EN 50067's, Annex C;
// the thresholds are this receiver's, chosen by the noise figures below.
//
// BlockSync looks at every bit for a block received intact, and takes the
// block boundaries once three such blocks lie in the right order and distance
// (within eight blocks). Noise gives a block that looks intact at one bit in
// two hundred, two of them in order every half a minute, three about once an
// hour. In sync it reads each block at its place, corrects a short burst (see
// checkword.h), and marks the rest lost; a group none of whose blocks came
// intact keeps none of its corrections, as noise read in sync gives such
// groups and a signal rarely does. A bit dropped or inserted moves the
// boundaries by one, as soon as a block arrives intact one bit early or late;
// the corrected blocks since the last intact one are lost too, since the slip
// went through one of them. After two blocks in a row that were not intact,
// three intact ones at other boundaries take over (a longer slip, a stream
// that resumes elsewhere). Sync is lost when more than 42 of the last 50
// blocks needed correction or were lost.

#include "rds/checkword.h"
#include "rds/group.h"
#include "rds/soft_correction.h"

#include <QtGlobal>
#include <array>
#include <functional>
#include <optional>
#include <span>

namespace koltar::rds {

constexpr int groupBitCount = blocksPerGroup * blockBits;

// The bits of a group in the order sent: each block's information, then its
// checkword with the offset word of its place.
std::array<bool, groupBitCount> groupBits(const Group &group);

class BlockSync
{
public:
    using GroupHandler = std::function<void(const ReceivedGroup &)>;

    // Blocks read in sync; those out of sync are not counted.
    struct Counts {
        qint64 blocksReceived = 0; // intact or corrected
        qint64 blocksCorrected = 0;
        qint64 blocksLost = 0;
        qint64 syncsAcquired = 0;
        qint64 syncsLost = 0;
    };

    // Each group goes to `onGroup` one block after its last, once the next
    // block has shown whether the stream slipped.
    explicit BlockSync(GroupHandler onGroup, int longestBurst = safelyCorrectableBurst);

    void push(bool bit);
    void push(std::span<const bool> bits);
    // A bit with its confidence (see MpxDemodulator): a block that fails its check is
    // then corrected by softCorrection, which weighs them, instead of by its syndrome alone.
    void push(bool bit, float confidence);
    // The end of the stream: hands out the group still held; one cut short is dropped.
    void flush();

    bool inSync() const { return m_inSync; }
    const Counts &counts() const { return m_counts; }

private:
    enum class Reading { Lost, Corrected, Intact };

    struct Decision {
        DecodedBlock block;
        bool cPrime = false;
        // Block 3 intact under the offset that block 2, corrected, did not tell.
        bool overrulesBlock2 = false;
    };

    // A group with how each of its blocks was read.
    struct GroupReading {
        ReceivedGroup group;
        std::array<Reading, blocksPerGroup> readings {};
    };

    static constexpr int maxPulseDistance = 8; // blocks
    static constexpr int pulsesForSync = 3;
    static constexpr int errorWindow = 50;     // blocks
    static constexpr int maxBadInWindow = 42;
    static constexpr int badRunBeforeMoving = 2;

    // The place of the block that ends at this bit if it is intact, else -1.
    int pulse(std::uint32_t window) const;
    bool syncEvidence(int place) const;
    void acquire(int place);
    void readBlock(bool lateBitArrived);
    // The block of the 26 bits that ended at bit `end`.
    std::optional<Decision> decide(qint64 end, bool mayCorrect) const;
    std::optional<DecodedBlock> corrected(std::uint32_t window, qint64 end, Offset offset,
                                          std::optional<SoftCorrection> *soft) const;
    void record(const std::optional<Decision> &decision);
    void forget(GroupReading &reading, int place);
    void dropCorrectionsBeforeSlip();
    void handOutHeld();
    void dropCorrectionsWithoutIntactBlock(GroupReading &reading);
    void loseSync();

    GroupHandler m_onGroup;
    int m_longestBurst;
    std::uint32_t m_register = 0; // the latest bits, the newest lowest
    qint64 m_bitCount = 0;
    // The 26-bit window that ended at each of the latest bits, to read the
    // blocks before the one that completed the sync.
    std::array<std::uint32_t, groupBitCount> m_windows {};
    // The confidence of each of the latest bits, when the bits came with one.
    std::array<float, groupBitCount + blockBits> m_confidences {};
    bool m_soft = false;
    // The place of the block found intact at each of the latest bits, or -1.
    std::array<std::int8_t, (maxPulseDistance + 1) * blockBits> m_pulses {};

    bool m_inSync = false;
    qint64 m_blockEnd = 0; // the bit that ends the next block
    int m_place = 0;       // of the next block in its group
    GroupReading m_group;
    std::optional<GroupReading> m_held; // complete, until the next block is read
    int m_badRun = 0;
    std::array<bool, errorWindow> m_bad {};
    int m_badIndex = 0;
    int m_badCount = 0;
    Counts m_counts;
};

} // namespace koltar::rds
