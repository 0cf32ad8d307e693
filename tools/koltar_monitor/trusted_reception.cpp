#include "tools/koltar_monitor/trusted_reception.h"

#include <algorithm>

namespace koltar {

namespace {

qint64 readingsOf(const rds::FieldReadings &readings, const QString &field)
{
    if (field == QLatin1StringView("PI") || field == QLatin1StringView("PTY") || field == QLatin1StringView("TP"))
        return readings.pi;
    if (field == QLatin1StringView("TA") || field == QLatin1StringView("MS"))
        return readings.basicTuning;
    if (field == QLatin1StringView("DI"))
        return readings.decoderId;
    if (field == QLatin1StringView("PS"))
        return readings.ps;
    if (field == QLatin1StringView("RT"))
        return readings.radiotext;
    if (field == QLatin1StringView("AF"))
        return readings.alternativeFrequencies;
    return readings.clockTime;
}

bool differsIn(const StationCheck &check, const QString &field)
{
    return std::any_of(check.fields.begin(), check.fields.end(), [&](const FieldCheck &each) {
        return each.field == field && each.verdict == Verdict::Differs;
    });
}

} // namespace

void TrustedReception::receive(const rds::ReceivedGroup &group, const SentRecord &record, const QDateTime &now)
{
    const rds::FieldReadings before = m_all.readings();
    m_all.receive(group);
    m_intact.receive(rds::intactBlocksOf(group));
    const rds::FieldReadings &after = m_all.readings();
    if (after == before)
        return;
    for (const FieldCheck &field : checkStation(record, m_all.station(), now).fields) {
        if (readingsOf(after, field.field) == readingsOf(before, field.field))
            continue;
        Reading &reading = m_readings[field.field];
        if (reading.value == field.onAir)
            ++reading.times;
        else
            reading = {field.onAir, 1};
    }
}

bool TrustedReception::readTwice(const FieldCheck &field) const
{
    const auto reading = m_readings.constFind(field.field);
    return reading != m_readings.constEnd() && reading->value == field.onAir && reading->times >= 2;
}

StationCheck TrustedReception::check(const SentRecord &record, const QDateTime &now) const
{
    StationCheck all = checkStation(record, m_all.station(), now);
    const StationCheck intact = checkStation(record, m_intact.station(), now);
    if (all.otherStation && !intact.otherStation && !readTwice(all.fields.constFirst())) {
        all.otherStation = false;
        all.fields.first().verdict = Verdict::Waiting;
        return all;
    }
    for (FieldCheck &field : all.fields) {
        if (field.verdict == Verdict::Differs && !differsIn(intact, field.field) && !readTwice(field))
            field.verdict = Verdict::Waiting;
    }
    return all;
}

} // namespace koltar
