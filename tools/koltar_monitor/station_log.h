#pragma once

// Decoding without a record: a line when what is on air changes. A field is said at most once
// in a while (a scrolling PS changes every step): what it became meanwhile comes with the next
// line, so the last value is always said.

#include "platform/steady_clock.h"
#include "tools/koltar_monitor/on_air_check.h"

#include <QHash>
#include <QString>
#include <chrono>
#include <optional>

namespace koltar {

class StationLog
{
public:
    // The line to say now, or nothing: "on air: PI D3C3, PS "RADIO X"".
    std::optional<QString> look(const QList<FieldCheck> &fields, SteadyClock::Time now);

private:
    struct Said {
        QString onAir;
        SteadyClock::Time at;
    };
    QHash<QString, Said> m_said;
};

} // namespace koltar
