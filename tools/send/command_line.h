#pragma once

// koltar-send's command line, read into what to do: a pure function of the
// arguments, so that every case is tested without a process.

#include "commands/refusal.h"
#include "tools/follow/follow_options.h"
#include "tools/uecp/uecp_options.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>
#include <variant>

namespace koltar {

struct CommonOptions {
    QStringList ports; // one encoder at each, sent to at the same time; none: the settings file's
    QString settingsPath = QStringLiteral("koltar.ini");
    bool dryRun = false;
    bool raw = false; // UTF-8 bytes instead of the RDS character set
    bool rbds = false; // programme types by their North American names
    bool verbose = false;
    bool standardTime = false; // clock time in UTC with the local offset
    std::chrono::milliseconds waitWhileHeld{2000};
};

struct HelpRequest {};
struct VersionRequest {};
struct SendRequest {
    CommonOptions options;
    // The command word and the arguments after it, for the command to read; a "--" among
    // them ends its options.
    QStringList command;
};
struct FollowRequest {
    CommonOptions options;
    FollowOptions follow;
};
struct UecpRequest {
    CommonOptions options;
    UecpOptions uecp;
};
using Invocation = std::variant<HelpRequest, VersionRequest, SendRequest, FollowRequest, UecpRequest, Refusal>;

// `arguments` without the program's name. The common options stand before the command
// word, and --help there alone asks for the usage; after the command word only that
// command's options are options, and every other argument is its text. After "--" no
// argument is an option, so a text may start with "--".
Invocation parseCommandLine(const QStringList &arguments);

extern const char usageText[];

} // namespace koltar
