#pragma once

// koltar-monitor's command line, read into what to do: a pure function of the arguments.

#include "tools/koltar_monitor/check_report.h"
#include "tools/koltar_monitor/rtl_fm_receiver.h"
#include "tools/koltar_monitor/rtl_tcp_receiver.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>
#include <variant>

namespace koltar {

// Where RDS comes from: exactly one.
struct RtlSdrInput {
    RtlFmSetup setup;
};
struct RtlTcpInput {
    RtlTcpSetup setup;
};
struct MpxFileInput {
    QString path; // "-": standard input, raw
    double rawRate = 171000;
};
struct GroupsInput {
    QString source; // a file, "-" or tcp://HOST:PORT
};
using RdsInput = std::variant<RtlSdrInput, RtlTcpInput, MpxFileInput, GroupsInput>;

struct MonitorOptions {
    RdsInput input;
    QString port; // whose record; empty: the settings file's port
    QString settingsPath = QStringLiteral("koltar.ini");
    QString groupsOut; // every group decoded, as hex lines; "-": standard output
    bool check = false;
    std::chrono::seconds timeout {30};
    bool json = false;
    std::optional<std::chrono::seconds> grace; // else each field's own
    std::chrono::seconds rdsLostAfter = defaultRdsLostAfter; // no good group for this long: RDS lost
    QString onAlarm;
    bool repair = false;
    bool rbds = false; // programme types by their North American names, whatever the settings say
};

struct MonitorHelp {};
struct MonitorVersion {};
struct MonitorRefusal {
    QString message;
    // What the line asked for, as far as it can be read: a monitoring plugin answers on
    // standard output even a command line it refuses.
    bool check = false;
    bool json = false;
};
using MonitorInvocation = std::variant<MonitorHelp, MonitorVersion, MonitorOptions, MonitorRefusal>;

MonitorInvocation parseMonitorCommandLine(const QStringList &arguments);

extern const char monitorUsageText[];

} // namespace koltar
