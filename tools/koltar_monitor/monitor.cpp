#include "tools/koltar_monitor/monitor.h"

#include "commands/command_values.h"
#include "link/on_air_file.h"
#include "link/sent_record_file.h"
#include "platform/timer_steady_clock.h"

#include <QFile>
#include <QSet>
#include <algorithm>

namespace koltar {

namespace {

using namespace std::chrono_literals;

// Blocks a second: 1187.5 bits, 26 a block. A minute's share of lost blocks counts those that
// never came against the time, not only those that came damaged.
constexpr double blocksASecond = 1187.5 / 26;
// The panel's file is written again at least this often: older than ten seconds, the panel
// takes it for one that no monitor keeps.
constexpr auto onAirRewriteEvery = 4s;
// What the encoder's memory held is taken once it has stayed on air this long, under the
// station's PI as long: what was on air just before a recall may still be coming in, and a
// pirate or a distant station that takes over the frequency for a moment is no memory.
constexpr auto learnedAfter = 30s;
// Checking: verdicts that are not all right stand for about ten seconds of groups first.
constexpr qint64 settledGroups = 114;

bool blocksAllLost(const rds::ReceivedGroup &group)
{
    return std::none_of(group.blocks.begin(), group.blocks.end(), [](const auto &block) { return block.has_value(); });
}

} // namespace

Monitor::Monitor(MonitorSetup setup, QObject *parent)
    : QObject(parent),
      m_setup(std::move(setup)),
      m_ownClock(m_setup.steadyClock ? nullptr : std::make_unique<TimerSteadyClock>()),
      m_clock(m_setup.steadyClock ? *m_setup.steadyClock : *m_ownClock),
      m_watch({m_setup.grace, [this](const QString &line) { say(line); }, m_setup.alarm, m_setup.repair})
{
    m_started = m_clock.now();
    m_minuteStarted = m_started;
    reloadRecord();
}

Monitor::~Monitor()
{
    if (m_onAirWritten)
        QFile::remove(m_setup.onAirPath);
}

void Monitor::say(const QString &line)
{
    if (m_setup.log)
        m_setup.log(line);
}

void Monitor::reloadRecord()
{
    if (m_setup.recordPath.isEmpty())
        return;
    const LoadedSentRecord loaded = loadSentRecord(m_setup.recordPath);
    m_hasRecord = loaded.exists && loaded.problem.isEmpty();
    if (loaded.problem != m_recordProblem && !loaded.problem.isEmpty())
        say(loaded.problem);
    m_recordProblem = loaded.problem;
    if (loaded.exists)
        m_record = loaded.record;
}

void Monitor::receive(const rds::ReceivedGroup &group)
{
    const rds::ReceptionCounts before = receiver().counts();
    m_reception.receive(group);
    const rds::ReceptionCounts &after = receiver().counts();
    m_minuteBlocksReceived += after.blocksReceived - before.blocksReceived;
    if (carriesRds(group))
        m_lastGoodGroup = m_clock.now();
}

bool Monitor::carriesRds(const rds::ReceivedGroup &group)
{
    return !blocksAllLost(group) && group.blocks[0];
}

StationCheck Monitor::currentCheck() const
{
    if (!m_hasRecord)
        return showStation(receiver().station(), m_setup.wallClock());
    return m_reception.check(m_record, m_setup.wallClock());
}

QString Monitor::noRecordReason() const
{
    if (m_setup.port.isEmpty())
        return QStringLiteral("no port named: nothing to compare");
    if (!m_recordProblem.isEmpty())
        return m_recordProblem;
    return QStringLiteral("nothing was recorded as sent to %1 (%2)").arg(m_setup.port, m_setup.recordPath);
}

bool Monitor::answerReady()
{
    const StationCheck check = currentCheck();
    QString verdicts = check.otherStation ? QStringLiteral("another station ") : QString();
    bool allRight = !check.fields.isEmpty() && !check.otherStation;
    bool anyWaiting = false;
    for (const FieldCheck &field : check.fields) {
        verdicts += QStringLiteral("%1:%2 ").arg(field.field).arg(int(field.verdict));
        allRight = allRight && (field.verdict == Verdict::Matches || field.verdict == Verdict::Unknown);
        anyWaiting = anyWaiting || field.verdict == Verdict::Waiting;
    }
    const qint64 groups = receiver().counts().groups;
    if (verdicts != m_verdicts) {
        m_verdicts = verdicts;
        m_verdictsSinceGroup = groups;
    }
    return allRight || (!anyWaiting && groups - m_verdictsSinceGroup >= settledGroups);
}

CheckReport Monitor::report(int secondsRead, int secondsWithoutRdsAtTheEnd) const
{
    const rds::ReceptionCounts &counts = receiver().counts();
    const Reception reception {counts.groups, counts.blocksReceived, counts.blocksLost, secondsRead,
                               secondsWithoutRdsAtTheEnd};
    if (!m_hasRecord)
        return reportStationOnly(currentCheck(), reception, noRecordReason());
    return reportCheck(currentCheck(), reception);
}

void Monitor::tick()
{
    const Time now = m_clock.now();
    const bool lost = now - m_lastGoodGroup.value_or(m_started) >= rdsLostAfter;
    if (lost != m_rdsLost) {
        m_rdsLost = lost;
        const QString words = lost ? QStringLiteral("RDS lost: no good group for %1 s").arg(rdsLostAfter.count())
                                   : QStringLiteral("RDS back");
        say(words);
        if (m_setup.alarm)
            m_setup.alarm({lost ? AlarmEvent::Kind::Alarm : AlarmEvent::Kind::Recovery, words,
                           {{QStringLiteral("RDS"), {}, {}, Verdict::Waiting}}});
        m_watch.restartGraces();
    }
    lookAtTheMinute(now);
    const StationCheck check = currentCheck();
    if (!m_hasRecord) {
        if (const std::optional<QString> line = m_stationLog.look(check.fields, now))
            say(*line);
    }
    takeUnknownFromTheAir(check, now);
    if (!m_rdsLost)
        m_watch.look(check, m_record, now, m_setup.wallClock());
    writeOnAir(check, now);
}

void Monitor::lookAtTheMinute(Time now)
{
    if (now - m_minuteStarted < 1min)
        return;
    const double expected = blocksASecond * std::chrono::duration<double>(now - m_minuteStarted).count();
    const double lost = std::max(0.0, expected - double(m_minuteBlocksReceived));
    say(QStringLiteral("the last minute: %1 blocks of %2 expected, %3% lost")
            .arg(m_minuteBlocksReceived)
            .arg(qRound64(expected))
            .arg(100.0 * lost / expected, 0, 'f', 1));
    m_minuteStarted = now;
    m_minuteBlocksReceived = 0;
}

// After a recall the record knows nothing of what the encoder's memory held: what stays on air
// is what it holds, if it is the station's own signal. That is its PI, the one recorded, or for
// a record without one the PI that stood; and the value must have come in intact blocks too.
void Monitor::takeUnknownFromTheAir(const StationCheck &check, Time now)
{
    const rds::OnAirStation &station = receiver().station();
    if (station.pi != m_piOnAir) {
        m_piOnAir = station.pi;
        m_piSince = now;
    }
    if (check.otherStation || !station.pi)
        return;
    if (m_record.pi && m_record.pi->value != *station.pi) {
        if (const auto note = m_otherPi.failed(QStringLiteral("PI %1 on air is not the station's %2: nothing is taken from it into the record")
                                                   .arg(piText(*station.pi), piText(m_record.pi->value))))
            say(*note);
        return;
    }
    m_otherPi.worked();
    const StationCheck intact = checkStation(m_record, m_reception.intact().station(), m_setup.wallClock());
    const auto cameIntact = [&](const FieldCheck &field) {
        return std::any_of(intact.fields.begin(), intact.fields.end(), [&](const FieldCheck &each) {
            return each.field == field.field && each.verdict == Verdict::Unknown && each.onAir == field.onAir;
        });
    };
    QSet<QString> steady;
    for (const FieldCheck &field : check.fields) {
        UnknownField &state = m_unknown[field.field];
        if (field.verdict != Verdict::Unknown) {
            state.since.reset();
            continue;
        }
        if (!state.since || state.onAir != field.onAir) {
            state.since = now;
            state.onAir = field.onAir;
        }
        if (now - *state.since >= learnedAfter && now - *m_piSince >= learnedAfter && cameIntact(field))
            steady.insert(field.field);
    }
    if (steady.isEmpty())
        return;
    const auto taken = [&](const char *name, auto &field, const auto &value) {
        if (steady.contains(QLatin1StringView(name)) && field && !field->known && value) {
            field->value = *value;
            field->known = true;
            field->heard = true;
        }
    };
    const auto change = [&](SentRecord &record) {
        const std::optional<int> pi = station.pi ? std::optional<int>(*station.pi) : std::nullopt;
        taken("PI", record.pi, pi);
        taken("PTY", record.programmeType, station.programmeType);
        taken("TP", record.trafficProgramme, station.trafficProgramme);
        taken("TA", record.trafficAnnouncement, station.trafficAnnouncement);
        taken("MS", record.music, station.music);
        taken("DI", record.decoderId, station.decoderIdBits);
        taken("RT", record.radiotext, station.radiotext);
        taken("AF", record.alternativeFrequencies, station.alternativeFrequencies);
        // A name that stood still: one that moves cannot be read back into its text.
        if (steady.contains(QStringLiteral("PS")) && record.ps && !record.ps->known && !station.psFrames.isEmpty()) {
            record.ps->value = SentPs {station.psFrames.constLast(), record.ps->value.speed, rds::psBytes};
            record.ps->known = true;
            record.ps->heard = true;
        }
    };
    QStringList names(steady.begin(), steady.end());
    names.sort();
    // Never waited for on the event loop: a record another program holds is tried again on the
    // next tick, and a failure said once until it works.
    if (const auto failed = changeSentRecord(m_setup.recordPath, change, std::chrono::milliseconds(0))) {
        if (const auto note = m_recordUnwritable.failed(*failed))
            say(*note);
    } else {
        m_recordUnwritable.worked();
        say(QStringLiteral("what the encoder's memory held is on air: %1 taken into the record")
                .arg(names.join(QStringLiteral(", "))));
    }
    reloadRecord();
}

// For the panel: a small file, written only when what it tells changed (a disk is no clock).
void Monitor::writeOnAir(const StationCheck &check, Time now)
{
    if (m_setup.onAirPath.isEmpty())
        return;
    OnAirState state {m_setup.wallClock(), !m_rdsLost, check.otherStation, {}};
    for (const FieldCheck &field : check.fields)
        state.fields.append({field.field, field.sent, field.onAir, QString::fromLatin1(verdictWord(field.verdict))});
    // On a change, and now and then besides: the panel takes a file left alone for long for
    // one no monitor keeps.
    const bool changed = !m_onAirWritten || m_onAirWritten->fields != state.fields ||
                         m_onAirWritten->rds != state.rds || m_onAirWritten->otherStation != state.otherStation;
    if (!changed && now - m_onAirWrittenAt < onAirRewriteEvery)
        return;
    if (const auto failed = writeOnAirState(m_setup.onAirPath, state)) {
        if (const auto note = m_onAirUnwritable.failed(*failed))
            say(*note);
        return;
    }
    m_onAirUnwritable.worked();
    m_onAirWritten = state;
    m_onAirWrittenAt = now;
}

} // namespace koltar
