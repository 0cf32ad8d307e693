#include "tools/koltar_monitor/monitor.h"

#include "platform/timer_steady_clock.h"

namespace koltar {

Monitor::Monitor(MonitorSetup setup, QObject *parent)
    : QObject(parent),
      m_setup(std::move(setup)),
      m_ownClock(m_setup.steadyClock ? nullptr : std::make_unique<TimerSteadyClock>()),
      m_clock(m_setup.steadyClock ? *m_setup.steadyClock : *m_ownClock),
      m_record(m_setup.port, m_setup.record, [this](const QString &line) { say(line); }),
      m_health(m_clock.now(), m_setup.rdsLostAfter, [this](const QString &line) { say(line); }, m_setup.alarm),
      m_watch({m_setup.grace, [this](const QString &line) { say(line); }, m_setup.alarm, m_setup.repair}),
      m_learning(m_setup.record, [this](const QString &line) { say(line); }),
      m_onAir(m_setup.onAirPath, [this](const QString &line) { say(line); })
{
}

void Monitor::say(const QString &line)
{
    if (m_setup.log)
        m_setup.log(line);
}

void Monitor::receive(const rds::ReceivedGroup &group)
{
    const qint64 before = receiver().counts().blocksReceived;
    m_reception.receive(group);
    m_health.received(group, receiver().counts().blocksReceived - before, m_clock.now());
}

StationCheck Monitor::currentCheck() const
{
    if (!m_record.exists())
        return showStation(receiver().station(), m_setup.wallClock(), m_setup.programmeTypes);
    return m_reception.check(m_record.record(), m_setup.wallClock(), m_setup.programmeTypes);
}

bool Monitor::answerReady()
{
    return m_answer.ready(currentCheck(), receiver().counts().groups);
}

CheckReport Monitor::report(int secondsRead, int secondsWithoutRdsAtTheEnd) const
{
    const rds::ReceptionCounts &counts = receiver().counts();
    const Reception reception {counts.groups, counts.blocksReceived, counts.blocksLost, secondsRead,
                               secondsWithoutRdsAtTheEnd, m_setup.rdsLostAfter};
    if (!m_record.exists())
        return reportStationOnly(currentCheck(), reception, m_record.missingReason());
    return reportCheck(currentCheck(), reception);
}

void Monitor::tick()
{
    const SteadyClock::Time now = m_clock.now();
    const QDateTime wallNow = m_setup.wallClock();
    if (m_health.look(now))
        m_watch.restartGraces();
    const StationCheck check = currentCheck();
    if (!m_record.exists()) {
        if (const std::optional<QString> line = m_stationLog.look(check.fields, now))
            say(*line);
    } else if (m_learning.look(check, m_record.record(), receiver().station(),
                               checkStation(m_record.record(), m_reception.intact().station(), wallNow, m_setup.programmeTypes),
                               now)) {
        m_record.reload();
    }
    if (!m_health.rdsLost())
        m_watch.look(check, m_record.record(), now, wallNow);
    m_onAir.write(check, !m_health.rdsLost(), now, wallNow);
}

} // namespace koltar
#include "moc_monitor.cpp"
