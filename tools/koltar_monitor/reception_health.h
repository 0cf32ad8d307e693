#pragma once

// How the reception goes: RDS lost when no good group came for a while, back when one comes,
// and each minute the blocks received against those the time holds.

#include "platform/steady_clock.h"
#include "rds/group.h"
#include "tools/koltar_monitor/alarm_event.h"

#include <QString>
#include <chrono>
#include <functional>
#include <optional>

namespace koltar {

class ReceptionHealth
{
public:
    // `lostAfter`: how long without a good group is RDS lost.
    ReceptionHealth(SteadyClock::Time started, std::chrono::seconds lostAfter,
                    std::function<void(const QString &line)> say, std::function<void(const AlarmEvent &event)> alarm);

    // `blocksReceived`: of this group, those received whole or corrected.
    void received(const rds::ReceivedGroup &group, qint64 blocksReceived, SteadyClock::Time now);
    // A second's look; true when RDS was just lost or came back.
    bool look(SteadyClock::Time now);
    bool rdsLost() const { return m_rdsLost; }

    // Whether a group shows that RDS is there: its PI and more than nothing.
    static bool carriesRds(const rds::ReceivedGroup &group);

private:
    void lookAtTheMinute(SteadyClock::Time now);

    std::function<void(const QString &line)> m_say;
    std::function<void(const AlarmEvent &event)> m_alarm;
    SteadyClock::Time m_started;
    std::chrono::seconds m_lostAfter;
    std::optional<SteadyClock::Time> m_lastGoodGroup;
    bool m_rdsLost = false;
    SteadyClock::Time m_minuteStarted;
    qint64 m_minuteBlocksReceived = 0;
};

} // namespace koltar
