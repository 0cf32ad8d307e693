#include "tools/koltar_monitor/trusted_reception.h"

#include <algorithm>

namespace koltar {

namespace {

// Each field: the count of its readings, and its value as read, in raw form (a PS its last frame).
struct ReadField {
    const char *name;
    qint64 rds::FieldReadings::*count;
    QByteArray (*value)(const rds::OnAirStation &station);
};

template <typename T>
QByteArray number(const std::optional<T> &value)
{
    return value ? QByteArray::number(int(*value)) : QByteArray();
}

const ReadField readFields[] = {
    {"PI", &rds::FieldReadings::pi, [](const rds::OnAirStation &s) { return number(s.pi); }},
    {"PTY", &rds::FieldReadings::pi, [](const rds::OnAirStation &s) { return number(s.programmeType); }},
    {"TP", &rds::FieldReadings::pi, [](const rds::OnAirStation &s) { return number(s.trafficProgramme); }},
    {"TA", &rds::FieldReadings::basicTuning, [](const rds::OnAirStation &s) { return number(s.trafficAnnouncement); }},
    {"MS", &rds::FieldReadings::basicTuning, [](const rds::OnAirStation &s) { return number(s.music); }},
    {"DI", &rds::FieldReadings::decoderId, [](const rds::OnAirStation &s) { return number(s.decoderIdBits); }},
    {"PS", &rds::FieldReadings::ps,
     [](const rds::OnAirStation &s) { return s.psFrames.isEmpty() ? QByteArray() : s.psFrames.constLast(); }},
    {"RT", &rds::FieldReadings::radiotext, [](const rds::OnAirStation &s) { return s.radiotext.value_or(QByteArray()); }},
    {"AF", &rds::FieldReadings::alternativeFrequencies,
     [](const rds::OnAirStation &s) {
         QByteArray codes;
         for (const int code : s.alternativeFrequencies.value_or(QList<int>()))
             codes += QByteArray::number(code) + ' ';
         return codes;
     }},
    {"CT", &rds::FieldReadings::clockTime,
     [](const rds::OnAirStation &s) { return s.clockTime ? s.clockTime->text().toLatin1() : QByteArray(); }},
};

const ReadField *readFieldOf(const QString &name)
{
    for (const ReadField &field : readFields) {
        if (name == QLatin1StringView(field.name))
            return &field;
    }
    return nullptr;
}

bool differsIn(const StationCheck &check, const QString &field)
{
    return std::any_of(check.fields.begin(), check.fields.end(), [&](const FieldCheck &each) {
        return each.field == field && each.verdict == Verdict::Differs;
    });
}

} // namespace

void TrustedReception::receive(const rds::ReceivedGroup &group)
{
    static_assert(std::size(readFields) == fieldsRead);
    const rds::FieldReadings before = m_all.readings();
    m_all.receive(group);
    m_intact.receive(rds::intactBlocksOf(group));
    const rds::FieldReadings &after = m_all.readings();
    for (const ReadField &field : readFields) {
        if (after.*field.count == before.*field.count)
            continue;
        const QByteArray value = field.value(m_all.station());
        Reading &reading = m_readings[std::size_t(&field - readFields)];
        if (reading.times > 0 && reading.value == value)
            ++reading.times;
        else
            reading = {value, 1};
    }
}

bool TrustedReception::readTwice(const FieldCheck &field) const
{
    const ReadField *read = readFieldOf(field.field);
    if (!read)
        return false;
    const Reading &reading = m_readings[std::size_t(read - readFields)];
    return reading.times >= 2 && reading.value == read->value(m_all.station());
}

StationCheck TrustedReception::check(const SentRecord &record, const QDateTime &now, ProgrammeTypeNames names) const
{
    StationCheck all = checkStation(record, m_all.station(), now, names);
    const StationCheck intact = checkStation(record, m_intact.station(), now, names);
    if (all.otherStation && !intact.otherStation && !readTwice(all.fields.constFirst())) {
        all.otherStation = false;
        all.fields.first().verdict = Verdict::Waiting;
    }
    for (FieldCheck &field : all.fields) {
        if (field.verdict == Verdict::Differs && !differsIn(intact, field.field) && !readTwice(field))
            field.verdict = Verdict::Waiting;
    }
    return all;
}

} // namespace koltar
