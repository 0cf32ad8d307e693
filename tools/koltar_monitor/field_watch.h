#pragma once

// Watching the verdicts: a field that differs longer than its grace opens an incident, one
// alarm listing every field that differs; fields that differ later join it in the log; once all
// agree again, one recovery. A field past its grace may be sent again, at most once in a while.

#include "link/sent_record.h"
#include "platform/failure_note.h"
#include "platform/steady_clock.h"
#include "tools/koltar_monitor/alarm_event.h"
#include "tools/koltar_monitor/on_air_check.h"

#include <QDateTime>
#include <QHash>
#include <chrono>
#include <functional>
#include <optional>

namespace koltar {

struct FieldWatchSetup {
    std::optional<std::chrono::seconds> grace; // else each field's own
    std::function<void(const QString &line)> say;
    std::function<void(const AlarmEvent &event)> alarm = {}; // empty: none
    // Sends `field` again with its recorded value; empty: no repairs.
    std::function<void(const QString &field, const SentRecord &record)> repair = {};
};

class FieldWatch
{
public:
    explicit FieldWatch(FieldWatchSetup setup) : m_setup(std::move(setup)) {}

    // `now` measures every duration; `wallNow` tells the time of day.
    void look(const StationCheck &check, const SentRecord &record, SteadyClock::Time now, const QDateTime &wallNow);
    // What was built before RDS was lost is stale: a grace counts only while RDS comes.
    void restartGraces();

private:
    struct FieldState {
        std::optional<SteadyClock::Time> differsSince;
        std::optional<SteadyClock::Time> repairedAt;
        bool heldBackSaid = false; // since the last repair
        FailureNote unrepairable;  // said once an incident
    };

    std::chrono::seconds graceOf(const FieldCheck &field, const SentRecord &record) const;
    void repair(const FieldCheck &field, const StationCheck &check, const SentRecord &record, SteadyClock::Time now,
                const QDateTime &wallNow);
    QString differsText(const FieldCheck &field, SteadyClock::Time now) const;

    FieldWatchSetup m_setup;
    QHash<QString, FieldState> m_fields;
    QStringList m_incident; // the fields of the open incident; empty: none
};

} // namespace koltar
