#pragma once

// The order of the continuous stream: one 0A group, then four 2A groups, over
// and over, so that 20 groups (1.75 s) carry the four PS segments with the
// whole AF list and the sixteen radiotext segments of a 64-byte text. A
// decoder that starts listening at any group has PI, PS and radiotext within
// those 20 groups. A 4A group goes in once after each clock time received.

#include "encoder/core/rds_groups.h"
#include "encoder/core/station_state.h"

#include <QByteArray>

namespace koltar::encoder {

constexpr int radiotextGroupsPerPsGroup = 4;

class GroupSequence
{
public:
    // The next group for what is on air now: the station and its PS frame.
    RdsGroup next(const StationState &state, const QByteArray &frame);
    void queueClockTime() { m_clockTimeQueued = true; }

private:
    RdsGroup nextPsGroup(const StationState &state, const QByteArray &frame);
    RdsGroup nextRadiotextGroup(const StationState &state);

    bool m_clockTimeQueued = false;
    int m_slot = 0; // 0: a 0A group, 1 to 4: 2A groups
    int m_psSegment = 0;
    // A frame goes out whole: a new one is taken at segment 0 only, so a
    // receiver never puts two frames together.
    QByteArray m_psFrame;
    QList<RdsGroup> m_radiotext; // the groups of the text on air
    qsizetype m_radiotextSegment = 0;
};

} // namespace koltar::encoder
