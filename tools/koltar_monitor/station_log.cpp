#include "tools/koltar_monitor/station_log.h"

#include <QStringList>

namespace koltar {

namespace {

using namespace std::chrono_literals;

constexpr auto sayFieldEvery = 30s;

} // namespace

std::optional<QString> StationLog::look(const QList<FieldCheck> &fields, SteadyClock::Time now)
{
    QStringList changes;
    for (const FieldCheck &field : fields) {
        const auto said = m_said.constFind(field.field);
        if (said != m_said.constEnd() && (said->onAir == field.onAir || now - said->at < sayFieldEvery))
            continue;
        m_said.insert(field.field, {field.onAir, now});
        changes << field.field + QLatin1Char(' ') + field.onAir;
    }
    if (changes.isEmpty())
        return std::nullopt;
    return QStringLiteral("on air: %1").arg(changes.join(QStringLiteral(", ")));
}

} // namespace koltar
