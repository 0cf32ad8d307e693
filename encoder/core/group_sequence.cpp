#include "encoder/core/group_sequence.h"

namespace koltar::encoder {

rds::Group GroupSequence::next(const StationState &state, const QByteArray &frame)
{
    if (m_clockTimeQueued && state.clock) {
        m_clockTimeQueued = false;
        return clockTimeGroup(state, *state.clock);
    }
    const bool psTurn = m_psTurn;
    m_psTurn = !m_psTurn;
    return psTurn ? nextPsGroup(state, frame) : nextRadiotextGroup(state);
}

rds::Group GroupSequence::nextPsGroup(const StationState &state, const QByteArray &frame)
{
    if (m_psSegment == 0)
        m_psFrame = frame;
    const rds::Group group = psGroups(state, m_psFrame)[m_psSegment];
    m_psSegment = (m_psSegment + 1) % 4;
    return group;
}

rds::Group GroupSequence::nextRadiotextGroup(const StationState &state)
{
    const QList<rds::Group> groups = radiotextGroups(state);
    // A new text (or PI, PTY, TP) starts again from its first segment.
    if (groups != m_radiotext) {
        m_radiotext = groups;
        m_radiotextSegment = 0;
    }
    const rds::Group group = m_radiotext[m_radiotextSegment];
    m_radiotextSegment = (m_radiotextSegment + 1) % m_radiotext.size();
    return group;
}

} // namespace koltar::encoder
