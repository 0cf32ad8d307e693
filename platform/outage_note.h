#pragma once

// What is said of a port (or any peer) tried again and again while it is down: the first
// failure at once, then one line an hour with the tries that failed meanwhile, and one when
// it works again with how long it was down. A day's outage is a few dozen lines, not
// thousands, and the end of one is never silent. Said once an outage when there is no
// hourly line (see FailureNote).

#include "platform/steady_clock.h"

#include <QString>
#include <chrono>
#include <optional>

namespace koltar {

class OutageNote
{
public:
    // What a failed try is to say: the first of an outage in full, the hourly line with the
    // tries that failed since the last one said and how long it has been down, or nothing.
    struct Failed {
        enum class Say { Nothing, First, Lasting } say;
        qint64 failedTries;
        SteadyClock::Time::duration down;
    };
    // The end of an outage: every try that failed in it, and how long it was down.
    struct Ended {
        qint64 failedTries;
        SteadyClock::Time::duration down;
    };

    // `every`: how often a lasting outage is said again; none: never.
    explicit OutageNote(std::optional<std::chrono::milliseconds> every = std::chrono::hours(1)) : m_every(every) {}

    Failed failed(SteadyClock::Time now);
    // A try worked at `now`: the outage it ends, if there was one.
    std::optional<Ended> worked(SteadyClock::Time now);

private:
    std::optional<std::chrono::milliseconds> m_every;
    std::optional<SteadyClock::Time> m_downSince;
    SteadyClock::Time m_saidAt {};
    qint64 m_triesSinceSaid = 0;
    qint64 m_tries = 0;
};

// What is said of a port (named by `device`) that is still down, with the latest reason, and of
// one that is back: one wording for every program that tries a port again.
QString stillDownLine(const QString &device, const OutageNote::Failed &failed, const QString &why);
QString backAgainLine(const QString &device, const OutageNote::Ended &ended);

// "45 s", "12 min", "3 h 5 min", "2 d 4 h": as long as an outage is read, to the unit that matters.
QString spokenDuration(SteadyClock::Time::duration lasted);

} // namespace koltar
