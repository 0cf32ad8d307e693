/*
 * Splits a port setting at any run of whitespace and joins port names back with single spaces.
 */
#include "settings/port_list.h"

namespace koltar {

QStringList portsIn(const QString &setting)
{
    return setting.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

QString portSetting(const QStringList &ports)
{
    QStringList named = ports;
    named.removeAll(QString());
    return named.join(QLatin1Char(' '));
}

} // namespace koltar
