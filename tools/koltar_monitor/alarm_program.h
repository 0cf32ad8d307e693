#pragma once

#include "tools/koltar_monitor/alarm_event.h"

#include <QString>

namespace koltar {

// Starts the user's program for an alarm or a recovery, without a shell, the event in its
// environment: KOLTAR_EVENT (alarm or recovery), KOLTAR_ALARM (the line logged), KOLTAR_FIELD
// (the fields, separated by spaces), KOLTAR_SENT_<FIELD> and KOLTAR_ON_AIR_<FIELD> for each,
// KOLTAR_PORT. False when it cannot be started.
bool startAlarmProgram(const QString &program, const QString &port, const AlarmEvent &event);

} // namespace koltar
