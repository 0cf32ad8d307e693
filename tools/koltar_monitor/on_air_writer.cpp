#include "tools/koltar_monitor/on_air_writer.h"

#include "tools/koltar_monitor/check_report.h"

#include <QFile>

namespace koltar {

namespace {

using namespace std::chrono_literals;

// Older than ten seconds, the panel takes the file for one that no monitor keeps.
constexpr auto rewriteEvery = 4s;

} // namespace

OnAirWriter::OnAirWriter(QString path, std::function<void(const QString &)> say)
    : m_path(std::move(path)), m_say(std::move(say))
{
}

OnAirWriter::~OnAirWriter()
{
    if (m_written)
        QFile::remove(m_path);
}

void OnAirWriter::write(const StationCheck &check, bool rds, SteadyClock::Time now, const QDateTime &wallNow)
{
    if (m_path.isEmpty())
        return;
    OnAirState state {wallNow, rds, check.otherStation, {}};
    for (const FieldCheck &field : check.fields)
        state.fields.append({field.field, field.sent, field.onAir, QString::fromLatin1(verdictWord(field.verdict))});
    // A disk is no clock: only on a change, or when it would look stale.
    const bool changed = !m_written || m_written->fields != state.fields || m_written->rds != state.rds ||
                         m_written->otherStation != state.otherStation;
    if (!changed && now - m_writtenAt < rewriteEvery)
        return;
    if (const auto failed = writeOnAirState(m_path, state)) {
        if (const auto note = m_unwritable.failed(*failed))
            m_say(*note);
        return;
    }
    m_unwritable.worked();
    m_written = state;
    m_writtenAt = now;
}

} // namespace koltar
