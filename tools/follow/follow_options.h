#pragma once

// What follow is told to do: where RT comes from, how it is shaped and how often it goes.

#include "tools/follow/radiotext_pacer.h"
#include "tools/follow/radiotext_template.h"
#include "tools/now_playing/icecast_status.h"
#include "tools/now_playing/listen_address.h"

#include <QString>
#include <chrono>
#include <optional>
#include <variant>

namespace koltar {

struct NowPlayingFile {
    QString path;
};
struct StandardInput {};
struct MpdPlayer {
    QString address; // HOST[:PORT] as given; empty: MPD_HOST, MPD_PORT
};
struct MprisPlayer {
    QString name; // empty: the first one playing
};
// follow takes one RT source at most: a file or standard input, or one of the players.
using RadiotextSource =
    std::variant<std::monostate, NowPlayingFile, StandardInput, MpdPlayer, MprisPlayer, IcecastMount, ListenSetup>;

struct FollowOptions {
    RadiotextSource source;
    std::chrono::milliseconds pollEvery{5000}; // of Icecast
    std::optional<RadiotextTemplate> format; // else the source's own
    QString idle;
    QString prefix;
    QString suffix;
    bool clock = false;
    // --min-interval and --refresh, and the retry time, as each port's pacer takes them.
    PacerTiming pacing;
};

} // namespace koltar
