#pragma once

// The lines the long-running programs write while they run, with the time in front.

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace koltar {

// ISO 8601 with the local offset ("2026-12-15T03:20:08+01:00"), as people and journald read it.
QByteArray logTime(const QDateTime &time);

// "PROGRAM: TIME: LINE" on standard error, the line kept to one with its controls shown.
void printTimedNote(const char *program, const QDateTime &time, const QString &line);

} // namespace koltar
