#pragma once

// The player that follow's options name, as a now-playing source ready to start.

#include "commands/refusal.h"
#include "tools/follow/follow_options.h"
#include "tools/now_playing/now_playing_source.h"

#include <memory>
#include <variant>

namespace koltar {

// None for --rt and for --clock alone; a refusal when mpd's address, from
// MPD_HOST and MPD_PORT, is wrong.
std::variant<std::unique_ptr<NowPlayingSource>, Refusal> nowPlayingSourceFor(const FollowOptions &follow,
                                                                               const QString &mpdHost,
                                                                               const QString &mpdPort);

} // namespace koltar
