#pragma once

// One line of the encoder's log: a received command line and what came of
// it, the power-on, or how many malformed lines of a kind were not logged
// one by one in the last second.

#include "encoder/core/station_state.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace koltar::encoder {

struct LogEntry {
    enum class Kind { PowerOn, Received, Summary };
    Kind kind = Kind::Received;
    QDateTime time;
    QByteArray bytes; // as received, carriage return included
    bool ok = false;
    QString message; // what was done, or why nothing was
    QStringList notes;
    StationState state; // after the entry
    QString summaryKind; // a summary's: "empty lines", ...
    qint64 heldBack = 0; // a summary's count

    bool isClockTime() const { return ok && bytes.startsWith("TI"); }
};

} // namespace koltar::encoder
