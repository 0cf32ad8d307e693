/*
 * Builds the one source that will supply the now-playing text from the follow options. The options
 * are tried in a fixed order, MPD, MPRIS, Icecast, then listening, and the first one set wins even
 * if others are set too.
 */
#include "tools/koltar_send/now_playing_choice.h"

#include "tools/now_playing/icecast_source.h"
#include "tools/now_playing/listen_source.h"
#include "tools/now_playing/mpd_source.h"
#include "tools/now_playing/mpris_source.h"

namespace koltar {

std::variant<std::unique_ptr<NowPlayingSource>, Refusal> nowPlayingSourceFor(const FollowOptions &follow,
                                                                               const QString &mpdHost,
                                                                               const QString &mpdPort)
{
    if (follow.mpd) {
        const auto address = mpdAddress(*follow.mpd, mpdHost, mpdPort);
        // The address comes back either as an MpdAddress or as a text saying why there is none;
        // that text is passed on as the Refusal.
        if (const auto *refusal = std::get_if<QString>(&address))
            return Refusal {*refusal};
        MpdSetup setup;
        setup.address = std::get<MpdAddress>(address);
        return std::make_unique<MpdSource>(setup);
    }
    if (follow.mpris) {
        MprisSetup setup;
        setup.player = *follow.mpris;
        return std::make_unique<MprisSource>(setup);
    }
    if (follow.icecast) {
        IcecastSetup setup;
        setup.mount = *follow.icecast;
        setup.pollEvery = follow.pollEvery;
        return std::make_unique<IcecastSource>(setup);
    }
    if (follow.listen)
        return std::make_unique<ListenSource>(*follow.listen);
    // With none of the four set the result is a null source, which a caller has to tell apart from
    // a Refusal.
    return std::unique_ptr<NowPlayingSource>();
}

} // namespace koltar
