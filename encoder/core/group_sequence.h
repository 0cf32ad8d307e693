#pragma once

// The order of the continuous stream, a transmitter's mix: 0A and 2A groups
// in turn, 5.7 0A groups a second (receivers want at least four). Eight
// groups (0.70 s) carry the four PS segments with the whole AF list, so a
// display step of one second reaches receivers whole, every step; 32 groups
// (2.8 s) carry the sixteen segments of a 64-byte radiotext. A 4A group takes
// the next slot once after each clock time received, and the turn carries on.

#include "encoder/core/station_groups.h"
#include "encoder/core/station_state.h"

#include <QByteArray>

namespace koltar::encoder {

class GroupSequence
{
public:
    // The next group for what is on air now: the station and its PS frame.
    rds::Group next(const StationState &state, const QByteArray &frame);
    void queueClockTime() { m_clockTimeQueued = true; }

private:
    rds::Group nextPsGroup(const StationState &state, const QByteArray &frame);
    rds::Group nextRadiotextGroup(const StationState &state);

    bool m_clockTimeQueued = false;
    bool m_psTurn = true; // else the radiotext's
    int m_psSegment = 0;
    // A frame goes out whole: a new one is taken at segment 0 only, so a
    // receiver never puts two frames together.
    QByteArray m_psFrame;
    QList<rds::Group> m_radiotext; // the groups of the text on air
    qsizetype m_radiotextSegment = 0;
};

} // namespace koltar::encoder
