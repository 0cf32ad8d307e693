#include "tools/now_playing/note_throttle.h"

namespace koltar {

namespace {

constexpr qint64 minute = 60;

} // namespace

std::optional<QString> NoteThrottle::pass(const QString &kind, const QString &line, const QDateTime &now)
{
    Kind &said = m_kinds[kind];
    if (said.saidAt.isValid() && said.saidAt.secsTo(now) < minute && now >= said.saidAt) {
        if (said.heldBack++ == 0)
            said.firstHeldBack = line;
        return std::nullopt;
    }
    QString shown = line;
    if (said.heldBack > 0)
        shown += QStringLiteral(" (and %1 more like it before, in the last minute; the first: %2)")
                     .arg(said.heldBack)
                     .arg(said.firstHeldBack);
    said = {now, 0, {}};
    return shown;
}

} // namespace koltar
