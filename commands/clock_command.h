#pragma once

// The TI command of koltar-send: the local time with a zero offset, as the
// window sends it, or with --standard-time UTC with the local offset.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

namespace koltar {

QByteArray clockTimeCommand(const QDateTime &now, bool standardTime);

// What receivers will make of a standard time whose offset RDS cannot carry
// (whole half-hours only); nothing when it can.
std::optional<QString> standardTimeNote(const QDateTime &now);

} // namespace koltar
