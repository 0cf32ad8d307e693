#pragma once

// koltar-send's command line, read into what to do: a pure function of the
// arguments, so that every case is tested without a process.

#include "tools/koltar_send/radiotext_template.h"
#include "tools/now_playing/icecast_status.h"
#include "tools/now_playing/listen_address.h"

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

// follow takes one RT source: a file or standard input, or one of the players.
struct FollowOptions {
    std::optional<QString> radiotextSource; // a file, or "-" for standard input
    std::optional<QString> mpd;             // HOST[:PORT] as given; empty: MPD_HOST, MPD_PORT
    std::optional<QString> mpris;           // a player's name; empty: the first one playing
    std::optional<IcecastMount> icecast;
    std::chrono::milliseconds pollEvery{5000};
    std::optional<ListenSetup> listen;
    std::optional<RadiotextTemplate> format; // else the source's own
    QString idle;
    QString prefix;
    QString suffix;
    bool clock = false;
    // At most one RT in this time; the latest text wins.
    std::chrono::milliseconds minInterval{2000};
    // The current RT again after this time, for an encoder that restarted blank; zero: never.
    std::chrono::milliseconds refresh{60000};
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
struct Refusal {
    QString message;
};

using Invocation = std::variant<HelpRequest, VersionRequest, SendRequest, FollowRequest, Refusal>;

// `arguments` without the program's name. The common options stand before the command
// word, and --help there alone asks for the usage; after the command word only that
// command's options are options, and every other argument is its text. After "--" no
// argument is an option, so a text may start with "--".
Invocation parseCommandLine(const QStringList &arguments);

extern const char usageText[];

} // namespace koltar
