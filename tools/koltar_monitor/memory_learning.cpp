#include "tools/koltar_monitor/memory_learning.h"

#include "commands/command_values.h"
#include "link/sent_record_file.h"

#include <algorithm>

namespace koltar {

namespace {

using namespace std::chrono_literals;

// Longer than what was on air just before a recall takes to go, and than a pirate or a
// distant station that takes over the frequency for a moment.
constexpr auto learnedAfter = 30s;

} // namespace

MemoryLearning::MemoryLearning(SentRecordPlace record, std::function<void(const QString &)> say)
    : m_record(std::move(record)), m_say(std::move(say))
{
}

bool MemoryLearning::look(const StationCheck &check, const SentRecord &record, const rds::OnAirStation &station,
                          const StationCheck &intact, SteadyClock::Time now)
{
    if (station.pi != m_piOnAir) {
        m_piOnAir = station.pi;
        m_piSince = now;
    }
    if (check.otherStation || !station.pi)
        return false;
    if (record.pi && record.pi->value != *station.pi) {
        if (const auto note = m_otherPi.failed(
                QStringLiteral("PI %1 on air is not the station's %2: nothing is taken from it into the record")
                    .arg(piText(*station.pi), piText(record.pi->value))))
            m_say(*note);
        return false;
    }
    m_otherPi.worked();
    const auto cameIntact = [&](const FieldCheck &field) {
        return std::any_of(intact.fields.begin(), intact.fields.end(), [&](const FieldCheck &each) {
            return each.field == field.field && each.verdict == Verdict::Unknown && each.onAir == field.onAir;
        });
    };
    QStringList steady;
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
            steady << field.field;
    }
    return !steady.isEmpty() && take(steady, station);
}

bool MemoryLearning::take(const QStringList &fields, const rds::OnAirStation &station)
{
    const auto taken = [&](const char *name, auto &field, const auto &value) {
        if (fields.contains(QLatin1StringView(name)) && field && !field->known && value) {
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
        if (fields.contains(QStringLiteral("PS")) && record.ps && !record.ps->known && !station.psFrames.isEmpty()) {
            record.ps->value = SentPs {station.psFrames.constLast(), record.ps->value.speed, rds::psBytes};
            record.ps->known = true;
            record.ps->heard = true;
        }
    };
    // Never waited for on the event loop: a record another program holds is tried again on the
    // next look, and a failure said once until it works.
    if (const auto failed = changeSentRecord(m_record, change, std::chrono::milliseconds(0))) {
        if (const auto note = m_recordUnwritable.failed(*failed))
            m_say(*note);
        return false;
    }
    m_recordUnwritable.worked();
    QStringList names = fields;
    names.sort();
    m_say(QStringLiteral("what the encoder's memory held is on air: %1 taken into the record")
              .arg(names.join(QStringLiteral(", "))));
    return true;
}

} // namespace koltar
