#pragma once

// The monitor's judgement: groups in, the station receivers build, set beside the record of
// what was sent. It puts together the parts that each do one job: the reception's health, the
// watch over the fields, learning what a recall brought back, the panel's file, the check's
// answer. Its clocks and its ticks are the caller's, so tests drive them.

#include "link/sent_record.h"
#include "link/sent_record_file.h"
#include "platform/steady_clock.h"
#include "rds/group.h"
#include "tools/koltar_monitor/check_answer.h"
#include "tools/koltar_monitor/check_report.h"
#include "tools/koltar_monitor/field_watch.h"
#include "tools/koltar_monitor/memory_learning.h"
#include "tools/koltar_monitor/on_air_writer.h"
#include "tools/koltar_monitor/reception_health.h"
#include "tools/koltar_monitor/station_log.h"
#include "tools/koltar_monitor/trusted_reception.h"
#include "tools/koltar_monitor/watched_record.h"

#include <QDateTime>
#include <QObject>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace koltar {

struct MonitorSetup {
    QString port;       // whose record, as named by the user; empty: none, decoding only
    SentRecordPlace record; // where that record is; no path: none
    // Where the decoded station and the verdicts go for the panel, written when they change and
    // removed when the monitor ends; empty: nowhere.
    QString onAirPath;
    std::optional<std::chrono::seconds> grace; // else each field's own
    std::chrono::seconds rdsLostAfter = defaultRdsLostAfter; // no good group for this long: RDS lost
    ProgrammeTypeNames programmeTypes = ProgrammeTypeNames::Rds; // as the station's receivers name them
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

    void receive(const rds::ReceivedGroup &group);
    // Reads the record again: another program may have sent meanwhile.
    void reloadRecord() { m_record.reload(); }
    // Watching: a second's look at every field, at lost RDS and at the minute's figures.
    void tick();
    // Checking a live source: whether the answer may be given now. A recording is answered at
    // its end instead, as its older part may hold what was on air before.
    bool answerReady();
    // `secondsWithoutRdsAtTheEnd`: of a recording, how long it ended without a good group.
    CheckReport report(int secondsRead, int secondsWithoutRdsAtTheEnd = 0) const;
    static bool carriesRds(const rds::ReceivedGroup &group) { return ReceptionHealth::carriesRds(group); }
    bool hasRecord() const { return m_record.exists(); }
    const rds::StationReceiver &receiver() const { return m_reception.all(); }

private:
    StationCheck currentCheck() const;
    void say(const QString &line);

    MonitorSetup m_setup;
    std::unique_ptr<SteadyClock> m_ownClock; // when none was given
    SteadyClock &m_clock;
    WatchedRecord m_record;
    TrustedReception m_reception;
    ReceptionHealth m_health;
    FieldWatch m_watch;
    MemoryLearning m_learning;
    StationLog m_stationLog; // without a record
    OnAirWriter m_onAir;
    CheckAnswer m_answer;
};

} // namespace koltar
