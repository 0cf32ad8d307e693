#include "tools/now_playing/note_throttle.h"

namespace koltar {

std::optional<QString> NoteThrottle::pass(const QString &kind, const QString &line, SteadyClock::Time now)
{
    const KindThrottle::Verdict verdict = m_kinds.pass(kind, now, line);
    if (!verdict.say)
        return std::nullopt;
    if (!verdict.before)
        return line;
    return line + QStringLiteral(" (and %1 more like it before, in the last minute; the first: %2)")
                      .arg(verdict.before->count)
                      .arg(verdict.before->first);
}

} // namespace koltar
