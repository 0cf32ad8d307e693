/*
 * Loads the sent record at construction and again on each reload(), which alone sets the state
 * that missingReason() explains.
 */
#include "tools/koltar_monitor/watched_record.h"

#include "link/sent_record_file.h"

namespace koltar {

WatchedRecord::WatchedRecord(QString port, SentRecordPlace place, std::function<void(const QString &)> say)
    : m_port(std::move(port)), m_place(std::move(place)), m_say(std::move(say))
{
    reload();
}

void WatchedRecord::reload()
{
    if (m_place.path.isEmpty())
        return;
    const LoadedSentRecord loaded = loadSentRecord(m_place);
    m_exists = loaded.exists && loaded.problem.isEmpty();
    if (loaded.problem != m_problem && !loaded.problem.isEmpty())
        m_say(loaded.problem);
    // Stored even when empty, so a problem that clears and later returns is said again.
    m_problem = loaded.problem;
    // When no record exists any more, the old one stays here: ask exists() before using record().
    if (loaded.exists)
        m_record = loaded.record;
}

QString WatchedRecord::missingReason() const
{
    if (m_port.isEmpty())
        return QStringLiteral("no port named: nothing to compare");
    if (!m_problem.isEmpty())
        return m_problem;
    return QStringLiteral("nothing was recorded as sent to %1 (%2)").arg(m_port, m_place.path);
}

} // namespace koltar
