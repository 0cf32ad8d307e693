#pragma once

#include "tools/koltar_monitor/on_air_check.h"

#include <QString>

namespace koltar {

// Starts the user's program for an alarm, without a shell, the alarm's words in its
// environment (KOLTAR_ALARM, KOLTAR_FIELD, KOLTAR_SENT, KOLTAR_ON_AIR, KOLTAR_PORT); false when
// it cannot be started.
bool startAlarmProgram(const QString &program, const QString &port, const FieldCheck &field, const QString &alarm);

} // namespace koltar
