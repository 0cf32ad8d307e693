#pragma once

// The answer of `koltar-monitor --check`, as the Monitoring Plugins conventions have it
// (Nagios, Icinga, Checkmk and Zabbix's agent read them): the exit status, one line of status
// with performance data, then a table of the fields; or the same as one JSON object.

#include "tools/koltar_monitor/on_air_check.h"

#include <QJsonObject>
#include <QString>
#include <chrono>

namespace koltar {

enum class CheckStatus { Ok = 0, Warning = 1, Critical = 2, Unknown = 3 };

// No good group for this long is RDS lost, while watching and at the end of a recording,
// unless the command line says another time.
constexpr std::chrono::seconds defaultRdsLostAfter {10};

struct Reception {
    qint64 groups = 0;
    qint64 blocksReceived = 0;
    qint64 blocksLost = 0;
    int secondsRead = 0; // how long the check read, for "not complete in N s"
    // A recording is judged on its end too, not only on its average: how long it ended
    // without a good group.
    int secondsWithoutRdsAtTheEnd = 0;
    std::chrono::seconds rdsLostAfter = defaultRdsLostAfter;
};

struct CheckReport {
    CheckStatus status = CheckStatus::Unknown;
    QString summary; // "RT differs: on air "Morning show", sent "Afternoon show""
    QString text;    // the status line, then the table
    QJsonObject json;
};

// "matches", "differs", "not complete", "taken from the air", "not recorded".
const char *verdictWord(Verdict verdict);

CheckReport reportCheck(const StationCheck &check, const Reception &reception);
// What could not be checked at all: no receiver, no record.
CheckReport reportUnknown(const QString &why);
// No record to compare with (`why`): the station on air only shown.
CheckReport reportStationOnly(const StationCheck &shown, const Reception &reception, const QString &why);

} // namespace koltar
