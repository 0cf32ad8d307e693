#include "platform/outage_note.h"

#include "platform/printable_bytes.h"

namespace koltar {

OutageNote::Failed OutageNote::failed(SteadyClock::Time now)
{
    ++m_tries;
    if (!m_downSince) {
        m_downSince = now;
        m_saidAt = now;
        m_triesSinceSaid = 0;
        return {Failed::Say::First, 1, {}};
    }
    ++m_triesSinceSaid;
    if (!m_every || now - m_saidAt < *m_every)
        return {Failed::Say::Nothing, m_triesSinceSaid, now - *m_downSince};
    const Failed lasting {Failed::Say::Lasting, m_triesSinceSaid, now - *m_downSince};
    m_saidAt = now;
    m_triesSinceSaid = 0;
    return lasting;
}

std::optional<OutageNote::Ended> OutageNote::worked(SteadyClock::Time now)
{
    if (!m_downSince)
        return std::nullopt;
    const Ended ended {m_tries, now - *m_downSince};
    m_downSince.reset();
    m_tries = 0;
    m_triesSinceSaid = 0;
    return ended;
}

QString stillDownLine(const QString &device, const OutageNote::Failed &failed, const QString &why)
{
    return QStringLiteral("%1 still down after %2: %3 more tries failed since the last line; the latest: %4")
        .arg(withControlsShown(device), spokenDuration(failed.down))
        .arg(failed.failedTries)
        .arg(why);
}

QString backAgainLine(const QString &device, const OutageNote::Ended &ended)
{
    return QStringLiteral("%1 reachable again after %2 down (%3 tries failed)")
        .arg(withControlsShown(device), spokenDuration(ended.down))
        .arg(ended.failedTries);
}

QString spokenDuration(SteadyClock::Time::duration lasted)
{
    using namespace std::chrono;
    const auto seconds = duration_cast<std::chrono::seconds>(lasted).count();
    if (seconds < 60)
        return QStringLiteral("%1 s").arg(seconds);
    const auto minutes = seconds / 60;
    if (minutes < 60)
        return QStringLiteral("%1 min").arg(minutes);
    const auto hours = minutes / 60;
    if (hours < 24)
        return QStringLiteral("%1 h %2 min").arg(hours).arg(minutes % 60);
    return QStringLiteral("%1 d %2 h").arg(hours / 24).arg(hours % 24);
}

} // namespace koltar
