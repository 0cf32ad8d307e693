#include "tools/koltar_monitor/field_watch.h"

#include "rds/ps_display.h"
#include "tools/koltar_monitor/repair_commands.h"

#include <algorithm>

namespace koltar {

namespace {

using namespace std::chrono_literals;

constexpr auto defaultGrace = 30s;
// A field sent again does not go again sooner.
constexpr auto repairEvery = 5min;

qint64 secondsOf(SteadyClock::Time::duration duration)
{
    return std::chrono::duration_cast<std::chrono::seconds>(duration).count();
}

QString shownOnAir(const FieldCheck &field)
{
    return field.onAir.isEmpty() ? QStringLiteral("nothing") : field.onAir;
}

const FieldCheck *findField(const StationCheck &check, const QString &name)
{
    const auto found = std::find_if(check.fields.begin(), check.fields.end(),
                                    [&](const FieldCheck &field) { return field.field == name; });
    return found == check.fields.end() ? nullptr : &*found;
}

} // namespace

void FieldWatch::restartGraces()
{
    for (FieldState &state : m_fields)
        state.differsSince.reset();
}

// A scrolling or paged PS shows every frame of its cycle in turn: two cycles at least.
std::chrono::seconds FieldWatch::graceOf(const FieldCheck &field, const SentRecord &record) const
{
    const std::chrono::seconds grace = m_setup.grace.value_or(defaultGrace);
    if (field.field != QLatin1StringView("PS") || !record.ps)
        return grace;
    const qsizetype frames = expectedPsFrames(record.ps->value).size();
    const auto cycles = std::chrono::milliseconds(2 * frames * rds::psPeriodMs(std::max(1, record.ps->value.speed)));
    return std::max(grace, std::chrono::ceil<std::chrono::seconds>(cycles));
}

QString FieldWatch::differsText(const FieldCheck &field, SteadyClock::Time now) const
{
    const FieldState &state = m_fields[field.field];
    return QStringLiteral("%1 differs for %2 s: on air %3, sent %4")
        .arg(field.field)
        .arg(secondsOf(now - *state.differsSince))
        .arg(shownOnAir(field), field.sent);
}

void FieldWatch::look(const StationCheck &check, const SentRecord &record, SteadyClock::Time now,
                      const QDateTime &wallNow)
{
    QList<FieldCheck> overdue;
    bool anyDiffers = false;
    for (const FieldCheck &field : check.fields) {
        FieldState &state = m_fields[field.field];
        // Another station's fields say nothing of ours: its PI is the one alarm, and ours
        // start their grace afresh once it is gone.
        if (check.otherStation && field.field != QLatin1StringView("PI")) {
            state.differsSince.reset();
            continue;
        }
        if (field.verdict == Verdict::Matches)
            state.differsSince.reset();
        // Not complete is no agreement: the grace goes on.
        if (field.verdict != Verdict::Differs)
            continue;
        anyDiffers = true;
        if (!state.differsSince)
            state.differsSince = now;
        if (now - *state.differsSince >= graceOf(field, record))
            overdue.append(field);
    }

    if (m_incident.isEmpty() && !overdue.isEmpty()) {
        QStringList parts;
        for (const FieldCheck &field : overdue) {
            parts << differsText(field, now);
            m_incident << field.field;
        }
        QString words = parts.join(QStringLiteral("; "));
        if (check.otherStation)
            words += QStringLiteral(" (another station?)");
        if (check.blankEncoder)
            words = QStringLiteral("the encoder lost its memory: ") + words;
        m_setup.say(words);
        if (m_setup.alarm)
            m_setup.alarm({AlarmEvent::Kind::Alarm, words, overdue});
    } else if (!m_incident.isEmpty()) {
        for (const FieldCheck &field : overdue) {
            if (!m_incident.contains(field.field)) {
                m_incident << field.field;
                m_setup.say(differsText(field, now) + QStringLiteral(", too"));
            }
        }
        const bool allAgree = !anyDiffers && std::none_of(m_incident.begin(), m_incident.end(), [&](const QString &name) {
            const FieldCheck *field = findField(check, name);
            return field && field->verdict == Verdict::Waiting;
        });
        if (allAgree) {
            QList<FieldCheck> again;
            QStringList parts;
            for (const QString &name : std::as_const(m_incident)) {
                if (const FieldCheck *field = findField(check, name)) {
                    again << *field;
                    parts << name + QLatin1Char(' ') + field->sent;
                }
                m_fields[name].unrepairable.worked();
            }
            m_incident.clear();
            const QString words = QStringLiteral("all agree again: %1").arg(parts.join(QStringLiteral(", ")));
            m_setup.say(words);
            if (m_setup.alarm)
                m_setup.alarm({AlarmEvent::Kind::Recovery, words, again});
        }
    }
    for (const FieldCheck &field : std::as_const(overdue))
        repair(field, check, record, now, wallNow);
}

void FieldWatch::repair(const FieldCheck &field, const StationCheck &check, const SentRecord &record,
                        SteadyClock::Time now, const QDateTime &wallNow)
{
    // Another station is no repair: its PI never goes to the encoder.
    if (!m_setup.repair || (field.field == QLatin1StringView("PI") && !check.blankEncoder) ||
        field.field == QLatin1StringView("CT"))
        return;
    FieldState &state = m_fields[field.field];
    // A value heard on air after a recall is no sender's: nothing to send again.
    if (repairCommands(field.field, record).empty()) {
        if (const auto note = state.unrepairable.failed(
                QStringLiteral("%1 is not sent again: the record holds no value a sender sent for it").arg(field.field)))
            m_setup.say(*note);
        return;
    }
    if (!state.repairedAt || now - *state.repairedAt >= repairEvery) {
        state.repairedAt = now;
        state.heldBackSaid = false;
        m_setup.say(QStringLiteral("%1 sent again: %2").arg(field.field, field.sent));
        m_setup.repair(field.field, record);
        return;
    }
    if (now - *state.repairedAt >= graceOf(field, record) && !std::exchange(state.heldBackSaid, true)) {
        const QDateTime next = wallNow.addSecs(secondsOf(*state.repairedAt + repairEvery - now));
        m_setup.say(QStringLiteral("%1 still differs after it was sent again: next try at %2")
                        .arg(field.field, next.toString(QStringLiteral("HH:mm:ss"))));
    }
}

} // namespace koltar
