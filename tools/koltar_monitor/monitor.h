#pragma once

// The monitor's judgement: groups in, the station receivers build, set beside the record of
// what was sent. Checking a live source, it answers once every recorded field is on air as
// sent, or once the verdicts have stood still for a while of signal; watching, it logs when a
// field differs longer than its grace and when it agrees again, when RDS is lost and back, and
// each minute the share of lost blocks; it may run a program at an alarm and send a field
// again. Its clock and its ticks are the caller's, so tests drive them.

#include "link/on_air_file.h"
#include "link/sent_record.h"
#include "platform/failure_note.h"
#include "platform/steady_clock.h"
#include "rds/group.h"
#include "rds/station_receiver.h"
#include "tools/koltar_monitor/check_report.h"
#include "tools/koltar_monitor/field_watch.h"
#include "tools/koltar_monitor/station_log.h"
#include "tools/koltar_monitor/trusted_reception.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace koltar {

struct MonitorSetup {
    QString port;       // whose record, as named by the user; empty: none, decoding only
    QString recordPath; // that record's file; empty: none
    // Where the decoded station and the verdicts go for the panel, written when they change and
    // removed when the monitor ends; empty: nowhere.
    QString onAirPath;
    std::optional<std::chrono::seconds> grace; // else each field's own
    // Every duration (graces, RDS lost, repairs' spacing, the learning stretch) on the steady
    // clock; none: the machine's. The wall clock only for the time of day: the clock-time
    // check, what the panel's file and the log say.
    SteadyClock *steadyClock = nullptr;
    std::function<QDateTime()> wallClock = [] { return QDateTime::currentDateTime(); };
    std::function<void(const QString &line)> log = {};
    // An alarm or a recovery to a program of the user's; empty: none.
    std::function<void(const AlarmEvent &event)> alarm = {};
    // Sends `field` again with its recorded value; empty: no repairs.
    std::function<void(const QString &field, const SentRecord &record)> repair = {};
};

class Monitor : public QObject
{
    Q_OBJECT
public:
    explicit Monitor(MonitorSetup setup, QObject *parent = nullptr);
    ~Monitor() override;

    void receive(const rds::ReceivedGroup &group);
    // Reads the record again: another program may have sent meanwhile.
    void reloadRecord();
    // Watching: a second's look at every field, at lost RDS and at the minute's figures.
    void tick();
    // Checking a live source: whether the answer may be given now. A differing field may be
    // one just sent whose old value is still on air: that answer waits for the verdicts to
    // stand still. A recording is answered at its end instead, as its older part may hold
    // what was on air before.
    bool answerReady();
    // `secondsWithoutRdsAtTheEnd`: of a recording, how long it ended without a good group.
    CheckReport report(int secondsRead, int secondsWithoutRdsAtTheEnd = 0) const;
    // Whether a group shows that RDS is there: its PI and more than nothing.
    static bool carriesRds(const rds::ReceivedGroup &group);
    bool hasRecord() const { return m_hasRecord; }
    QString recordProblem() const { return m_recordProblem; }
    // Why there is nothing to compare with, when there is no record.
    QString noRecordReason() const;
    const rds::StationReceiver &receiver() const { return m_reception.all(); }

private:
    using Time = SteadyClock::Time;

    // Not known to the record: what is on air, since when unchanged.
    struct UnknownField {
        QString onAir;
        std::optional<Time> since;
    };

    StationCheck currentCheck() const;
    void lookAtTheMinute(Time now);
    void takeUnknownFromTheAir(const StationCheck &check, Time now);
    void writeOnAir(const StationCheck &check, Time now);
    void say(const QString &line);

    MonitorSetup m_setup;
    std::unique_ptr<SteadyClock> m_ownClock; // when none was given
    SteadyClock &m_clock;
    SentRecord m_record;
    bool m_hasRecord = false;
    QString m_recordProblem;
    TrustedReception m_reception;
    StationLog m_stationLog; // without a record
    FieldWatch m_watch;
    QHash<QString, UnknownField> m_unknown;
    std::optional<Time> m_lastGoodGroup;
    bool m_rdsLost = false;
    Time m_started;
    Time m_minuteStarted;
    qint64 m_minuteBlocksReceived = 0;
    FailureNote m_onAirUnwritable;
    FailureNote m_recordUnwritable;
    // The PI on air, since when: what is learned stands on the station's own signal.
    std::optional<std::uint16_t> m_piOnAir;
    std::optional<Time> m_piSince;
    FailureNote m_otherPi;
    std::optional<OnAirState> m_onAirWritten; // what the panel's file holds
    Time m_onAirWrittenAt;
    QString m_verdicts;        // checking: every field's verdict, as last looked at
    qint64 m_verdictsSinceGroup = 0;
};

} // namespace koltar
