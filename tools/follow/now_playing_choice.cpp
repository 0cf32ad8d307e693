#include "tools/follow/now_playing_choice.h"

#include "tools/now_playing/icecast_source.h"
#include "tools/now_playing/listen_source.h"
#include "tools/now_playing/mpd_source.h"
#include "tools/now_playing/mpris_source.h"
#include "tools/now_playing/standard_input_source.h"

namespace koltar {

std::variant<std::unique_ptr<NowPlayingSource>, Refusal> nowPlayingSourceFor(const FollowOptions &follow,
                                                                               const SourceContext &context)
{
    if (const auto *file = std::get_if<NowPlayingFile>(&follow.source))
        return std::make_unique<NowPlayingFileSource>(file->path, context.settling);
    if (std::holds_alternative<StandardInput>(follow.source))
        return std::make_unique<StandardInputSource>(context.standardInput);
    if (const auto *mpd = std::get_if<MpdPlayer>(&follow.source)) {
        const auto address = mpdAddress(mpd->address, context.mpdHost, context.mpdPort);
        if (const auto *refusal = std::get_if<QString>(&address))
            return Refusal {*refusal};
        MpdSetup setup;
        setup.address = std::get<MpdAddress>(address);
        return std::make_unique<MpdSource>(setup);
    }
    if (const auto *mpris = std::get_if<MprisPlayer>(&follow.source)) {
        MprisSetup setup;
        setup.player = mpris->name;
        return std::make_unique<MprisSource>(setup);
    }
    if (const auto *mount = std::get_if<IcecastMount>(&follow.source)) {
        IcecastSetup setup;
        setup.mount = *mount;
        setup.pollEvery = follow.pollEvery;
        return std::make_unique<IcecastSource>(setup);
    }
    if (const auto *listen = std::get_if<ListenSetup>(&follow.source))
        return std::make_unique<ListenSource>(*listen);
    return std::unique_ptr<NowPlayingSource>();
}

} // namespace koltar
