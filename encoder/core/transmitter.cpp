#include "encoder/core/transmitter.h"

#include "rds/ps_display.h"

#include <algorithm>

namespace koltar::encoder {

Transmitter::Transmitter(Now now, QObject *parent) : QObject(parent), m_now(std::move(now))
{
    m_stepTimer.setSingleShot(true);
    m_stepTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_stepTimer, &QTimer::timeout, this, &Transmitter::step);
    m_frames = rds::psFrames(m_state.ps, m_state.psStep);
    m_psSince = m_now();
}

qint64 Transmitter::stepsBy(Clock::time_point time) const
{
    if (m_frames.size() <= 1 || time <= m_psSince)
        return 0;
    return (time - m_psSince) / std::chrono::milliseconds(rds::psPeriodMs(m_state.psSpeed));
}

QByteArray Transmitter::frameAt(Clock::time_point time) const
{
    return m_frames.value(stepsBy(time) % m_frames.size());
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
        m_frames = rds::psFrames(state.ps, state.psStep);
        m_psSince = m_now();
        m_steps = 0;
        m_frameIndex = 0;
        m_stepTimer.stop();
        awaitNextStep();
    }
    QList<rds::Group> groups = psGroups(m_state, frame());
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
    // A timer may fire a little early, or late after a suspend: the clock decides.
    const qint64 steps = stepsBy(m_now());
    if (steps != m_steps) {
        m_steps = steps;
        m_frameIndex = steps % m_frames.size();
        emit frameChanged(frame());
        emit groupsSent(psGroups(m_state, frame()));
    }
    awaitNextStep();
}

void Transmitter::awaitNextStep()
{
    if (m_frames.size() <= 1)
        return;
    const auto next = m_psSince + (m_steps + 1) * std::chrono::milliseconds(rds::psPeriodMs(m_state.psSpeed));
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - m_now());
    m_stepTimer.start(std::max(wait, std::chrono::milliseconds::zero()));
}

} // namespace koltar::encoder
#include "moc_transmitter.cpp"
