#pragma once

// [Serial] Port names one port, or several separated by spaces: one encoder at each site.

#include <QString>
#include <QStringList>

namespace koltar {

QStringList portsIn(const QString &setting);

// The setting that names `ports`, in their order; empty names are left out.
QString portSetting(const QStringList &ports);

} // namespace koltar
