#pragma once

// A note that may come with every text (a character replaced, a charset guessed, a sender
// turned away) is said at most once a minute for its kind; how many were held back meanwhile,
// and the first of them in full, is said with the next one: no case goes unnamed.

#include "platform/kind_throttle.h"

#include <QString>
#include <optional>

namespace koltar {

class NoteThrottle
{
public:
    // The line to say now, or nothing. `kind` is one of a few fixed by the caller.
    std::optional<QString> pass(const QString &kind, const QString &line, SteadyClock::Time now);

private:
    KindThrottle m_kinds {std::chrono::minutes(1)};
};

} // namespace koltar
