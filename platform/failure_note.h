#pragma once

// A failure that may come again at each try (a file that cannot be written, a program that
// cannot be started): said once, and said again only once it worked in between, so that a
// second outage is not silent and a lasting one does not fill the log. An outage with no
// hourly line and nothing said at its end.

#include "platform/outage_note.h"

#include <QString>
#include <optional>

namespace koltar {

class FailureNote
{
public:
    // The line to say now, or nothing.
    std::optional<QString> failed(const QString &line)
    {
        if (m_outage.failed(noTime).say != OutageNote::Failed::Say::First)
            return std::nullopt;
        return line;
    }
    void worked() { m_outage.worked(noTime); }

private:
    // Said once an outage, nothing is timed.
    static constexpr SteadyClock::Time noTime {};
    OutageNote m_outage {std::nullopt};
};

} // namespace koltar
