#include "encoder/core/transmitter.h"

#include "encoder/core/ps_display.h"

namespace koltar::encoder {

Transmitter::Transmitter(QObject *parent) : QObject(parent)
{
    m_stepTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_stepTimer, &QTimer::timeout, this, &Transmitter::step);
    m_frames = psFrames(m_state.ps, m_state.psStep);
}

void Transmitter::follow(const LogEntry &entry)
{
    if (entry.ok)
        setState(entry.state, entry.isClockTime());
}

void Transmitter::setState(const StationState &state, bool clockReceived)
{
    if (m_onAir && m_state == state && !clockReceived)
        return;
    const bool psChanged = !m_onAir || m_state.ps != state.ps || m_state.psSpeed != state.psSpeed
                           || m_state.psStep != state.psStep;
    m_onAir = true;
    m_state = state;
    if (psChanged) {
        // The display starts again from the first frame, as for a new PS.
        m_frames = psFrames(state.ps, state.psStep);
        m_frameIndex = 0;
        m_stepTimer.stop();
        if (m_frames.size() > 1)
            m_stepTimer.start(psPeriodMs(state.psSpeed));
    }
    QList<RdsGroup> groups = psGroups(m_state, frame());
    groups += radiotextGroups(m_state);
    if (clockReceived && m_state.clock)
        groups.append(clockTimeGroup(m_state, *m_state.clock));
    emit frameChanged(frame());
    emit groupsSent(groups);
    if (clockReceived && m_state.clock)
        emit clockTimeReceived();
}

void Transmitter::step()
{
    m_frameIndex = (m_frameIndex + 1) % m_frames.size();
    emit frameChanged(frame());
    emit groupsSent(psGroups(m_state, frame()));
}

} // namespace koltar::encoder
