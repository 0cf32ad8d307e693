#pragma once

// Lines of a few kinds that may come in floods (noise on a port, a note with every text),
// each kind said at most once a period: the first line in full, the rest of the period
// counted, and the first of them kept, for one summary once the period is over. Its user
// says the summary on its own when the period ends (waking for nextDue()) or with the
// next line of its kind (what pass() hands back); either way no case goes unnamed.

#include "platform/steady_clock.h"

#include <QString>
#include <chrono>
#include <map>
#include <optional>
#include <vector>

namespace koltar {

class KindThrottle
{
public:
    // What a period of `kind` held back: how many lines, and the first of them.
    struct HeldBack {
        QString kind;
        qint64 count = 0;
        QString first;
    };
    struct Verdict {
        bool say = false;
        // What the kind's period before this line held back, when that period is over.
        std::optional<HeldBack> before;
    };

    explicit KindThrottle(std::chrono::milliseconds period) : m_period(period) {}

    // Whether a line of `kind` (one of a few fixed by the caller) is said at `now`; when
    // not, it is counted, and `line` kept if it is the first held back.
    Verdict pass(const QString &kind, SteadyClock::Time now, const QString &line = {});
    // What the periods over at `now` held back; their kinds start afresh.
    std::vector<HeldBack> takeOver(SteadyClock::Time now);
    // When the first period that holds lines back is over.
    std::optional<SteadyClock::Time> nextDue() const;

private:
    struct Period {
        SteadyClock::Time opened;
        qint64 heldBack = 0;
        QString firstHeldBack;
    };
    // A time before the period's start (a clock not steady) ends it: keeping quiet then
    // could last for ever.
    bool isOver(const Period &period, SteadyClock::Time now) const
    {
        return now < period.opened || now - period.opened >= m_period;
    }

    std::chrono::milliseconds m_period;
    std::map<QString, Period> m_periods;
};

} // namespace koltar
