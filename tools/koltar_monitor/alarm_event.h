#pragma once

// What a pager is told: an incident's start, every field that differs in it, and its end.

#include "tools/koltar_monitor/on_air_check.h"

#include <QList>
#include <QString>

namespace koltar {

struct AlarmEvent {
    enum class Kind { Alarm, Recovery };
    Kind kind = Kind::Alarm;
    QString words;           // the line logged
    QList<FieldCheck> fields; // "RDS" when it is RDS that was lost
};

} // namespace koltar
