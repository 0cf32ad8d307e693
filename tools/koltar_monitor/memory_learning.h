#pragma once

// After a recall the record knows nothing of what the encoder's memory held: what stays on air
// is what it holds, if it is the station's own signal. That is its PI (the one recorded, or for
// a record without one the PI that stood) for longer than a pirate's burst, the same value all
// that time, and received in intact blocks too. It goes into the record as heard, not sent.

#include "link/sent_record.h"
#include "link/sent_record_file.h"
#include "platform/failure_note.h"
#include "platform/steady_clock.h"
#include "tools/koltar_monitor/on_air_check.h"

#include <QHash>
#include <functional>
#include <optional>

namespace koltar {

class MemoryLearning
{
public:
    MemoryLearning(SentRecordPlace record, std::function<void(const QString &line)> say);

    // A second's look at `check` (the record beside `station`), `intact` the station from intact
    // blocks alone; true when the record was changed.
    bool look(const StationCheck &check, const SentRecord &record, const rds::OnAirStation &station,
              const StationCheck &intact, SteadyClock::Time now);

private:
    // Not known to the record: what is on air, since when unchanged.
    struct UnknownField {
        QString onAir;
        std::optional<SteadyClock::Time> since;
    };

    bool take(const QStringList &fields, const rds::OnAirStation &station);

    SentRecordPlace m_record;
    std::function<void(const QString &line)> m_say;
    QHash<QString, UnknownField> m_unknown;
    std::optional<std::uint16_t> m_piOnAir;
    std::optional<SteadyClock::Time> m_piSince;
    FailureNote m_otherPi;
    FailureNote m_recordUnwritable;
};

} // namespace koltar
