#pragma once

// The source that follow's options name, ready to start.

#include "commands/refusal.h"
#include "tools/follow/follow_options.h"
#include "tools/now_playing/now_playing_file_source.h"
#include "tools/now_playing/now_playing_source.h"

#include <memory>
#include <unistd.h>
#include <variant>

namespace koltar {

// What the sources take besides follow's options.
struct SourceContext {
    QString mpdHost = {}; // MPD_HOST and MPD_PORT, as the environment has them
    QString mpdPort = {};
    int standardInput = STDIN_FILENO;
    FileSettling settling = {}; // of the now-playing file
};

// None for --clock alone; a refusal when mpd's address, from MPD_HOST and MPD_PORT, is wrong.
std::variant<std::unique_ptr<NowPlayingSource>, Refusal> nowPlayingSourceFor(const FollowOptions &follow,
                                                                               const SourceContext &context);

} // namespace koltar
