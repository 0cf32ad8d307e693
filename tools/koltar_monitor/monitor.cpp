#include "tools/koltar_monitor/monitor.h"

#include "link/on_air_file.h"
#include "link/sent_record_file.h"
#include "rds/ps_display.h"

#include <algorithm>

namespace koltar {

namespace {

using namespace std::chrono_literals;

constexpr auto defaultGrace = 30s;
// No good group for this long is RDS lost.
constexpr auto rdsLostAfter = 10s;
// A field sent again does not go again sooner.
constexpr auto repairEvery = 5min;

bool blocksAllLost(const rds::ReceivedGroup &group)
{
    return std::none_of(group.blocks.begin(), group.blocks.end(), [](const auto &block) { return block.has_value(); });
}

} // namespace

Monitor::Monitor(MonitorSetup setup, QObject *parent) : QObject(parent), m_setup(std::move(setup))
{
    m_started = m_setup.clock();
    m_minuteStarted = m_started;
    reloadRecord();
}

void Monitor::say(const QString &line)
{
    if (m_setup.log)
        m_setup.log(line);
}

void Monitor::reloadRecord()
{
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
    const rds::ReceptionCounts before = m_receiver.counts();
    m_receiver.receive(group);
    const rds::ReceptionCounts &after = m_receiver.counts();
    m_minuteBlocksReceived += after.blocksReceived - before.blocksReceived;
    m_minuteBlocksLost += after.blocksLost - before.blocksLost;
    if (!blocksAllLost(group) && group.blocks[0])
        m_lastGoodGroup = m_setup.clock();
}

StationCheck Monitor::currentCheck() const
{
    return checkStation(m_record, m_receiver.station(), m_setup.clock());
}

bool Monitor::everyFieldSeen() const
{
    const StationCheck check = currentCheck();
    if (check.otherStation)
        return true;
    return !check.fields.isEmpty() && std::none_of(check.fields.begin(), check.fields.end(), [](const FieldCheck &field) {
        return field.verdict == Verdict::Waiting;
    });
}

CheckReport Monitor::report(int secondsRead) const
{
    const rds::ReceptionCounts &counts = m_receiver.counts();
    return reportCheck(currentCheck(), {counts.groups, counts.blocksReceived, counts.blocksLost, secondsRead});
}

// A scrolling or paged PS shows every frame of its cycle in turn: two cycles at least.
std::chrono::seconds Monitor::graceOf(const FieldCheck &field) const
{
    const std::chrono::seconds grace = m_setup.grace.value_or(defaultGrace);
    if (field.field != QLatin1StringView("PS") || !m_record.ps)
        return grace;
    const qsizetype frames = expectedPsFrames(m_record.ps->value).size();
    const auto cycles = std::chrono::milliseconds(2 * frames * rds::psPeriodMs(std::max(1, m_record.ps->value.speed)));
    return std::max(grace, std::chrono::ceil<std::chrono::seconds>(cycles));
}

void Monitor::tick()
{
    const QDateTime now = m_setup.clock();
    const bool lost = !m_lastGoodGroup ? m_started.secsTo(now) >= rdsLostAfter.count()
                                       : m_lastGoodGroup->secsTo(now) >= rdsLostAfter.count();
    if (lost != m_rdsLost) {
        m_rdsLost = lost;
        say(lost ? QStringLiteral("RDS lost: no good group for %1 s").arg(rdsLostAfter.count())
                 : QStringLiteral("RDS back"));
        if (lost && m_setup.alarm)
            m_setup.alarm({QStringLiteral("RDS"), {}, {}, Verdict::Waiting}, QStringLiteral("RDS lost"));
    }
    if (m_minuteStarted.secsTo(now) >= 60) {
        const qint64 blocks = m_minuteBlocksReceived + m_minuteBlocksLost;
        say(QStringLiteral("the last minute: %1 blocks, %2% lost")
                .arg(blocks)
                .arg(blocks == 0 ? 0.0 : 100.0 * double(m_minuteBlocksLost) / double(blocks), 0, 'f', 1));
        m_minuteStarted = now;
        m_minuteBlocksReceived = m_minuteBlocksLost = 0;
    }
    const StationCheck check = currentCheck();
    takeUnknownFromTheAir(check);
    if (!m_rdsLost) {
        for (const FieldCheck &field : check.fields)
            watchField(field, now);
    }
    writeOnAir(check, now);
}

void Monitor::watchField(const FieldCheck &field, const QDateTime &now)
{
    FieldState &state = m_fields[field.field];
    if (field.verdict != Verdict::Differs) {
        if (field.verdict == Verdict::Matches && std::exchange(state.alarmed, false))
            say(QStringLiteral("%1 agrees again: %2").arg(field.field, field.sent));
        if (field.verdict == Verdict::Matches)
            state.differsSince.reset();
        return;
    }
    if (!state.differsSince)
        state.differsSince = now;
    if (state.differsSince->secsTo(now) < graceOf(field).count())
        return;
    if (!state.alarmed) {
        state.alarmed = true;
        const QString alarm = QStringLiteral("%1 differs for %2 s: on air %3, sent %4")
                                  .arg(field.field)
                                  .arg(state.differsSince->secsTo(now))
                                  .arg(field.onAir, field.sent);
        say(alarm);
        if (m_setup.alarm)
            m_setup.alarm(field, alarm);
    }
    if (m_setup.repair && field.field != QLatin1StringView("PI") && field.field != QLatin1StringView("CT") &&
        (!state.repairedAt || state.repairedAt->secsTo(now) >= std::chrono::seconds(repairEvery).count())) {
        state.repairedAt = now;
        say(QStringLiteral("%1 sent again: %2").arg(field.field, field.sent));
        m_setup.repair(field.field, m_record);
    }
}

// After a recall the record knows nothing of what the encoder's memory held: what is on air
// is what it holds.
void Monitor::takeUnknownFromTheAir(const StationCheck &check)
{
    const bool anyTaken = std::any_of(check.fields.begin(), check.fields.end(),
                                      [](const FieldCheck &field) { return field.verdict == Verdict::Unknown; });
    if (!anyTaken || check.otherStation)
        return;
    const rds::OnAirStation &station = m_receiver.station();
    const auto taken = [](auto &field, const auto &value) {
        if (field && !field->known && value) {
            field->value = *value;
            field->known = true;
        }
    };
    const auto change = [&](SentRecord &record) {
        const std::optional<int> pi = station.pi ? std::optional<int>(*station.pi) : std::nullopt;
        taken(record.pi, pi);
        taken(record.programmeType, station.programmeType);
        taken(record.trafficProgramme, station.trafficProgramme);
        taken(record.trafficAnnouncement, station.trafficAnnouncement);
        taken(record.music, station.music);
        taken(record.decoderId, station.decoderIdBits);
        taken(record.radiotext, station.radiotext);
        taken(record.alternativeFrequencies, station.alternativeFrequencies);
        if (record.ps && !record.ps->known && !station.psFrames.isEmpty()) {
            record.ps->value = SentPs {station.psFrames.constLast(), record.ps->value.speed, rds::psBytes};
            record.ps->known = true;
        }
    };
    if (const auto failed = changeSentRecord(m_setup.recordPath, change))
        say(*failed);
    else
        say(QStringLiteral("what the encoder's memory held is on air: taken into the record"));
    reloadRecord();
}

// For the panel: a small file it reads while it is fresh.
void Monitor::writeOnAir(const StationCheck &check, const QDateTime &now)
{
    if (m_setup.onAirPath.isEmpty())
        return;
    OnAirState state {now, !m_rdsLost, check.otherStation, {}};
    for (const FieldCheck &field : check.fields)
        state.fields.append({field.field, field.sent, field.onAir, QString::fromLatin1(verdictWord(field.verdict))});
    if (const auto failed = writeOnAirState(m_setup.onAirPath, state); failed && !std::exchange(m_onAirUnwritable, true))
        say(*failed);
}

} // namespace koltar
