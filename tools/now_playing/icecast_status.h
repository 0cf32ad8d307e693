#pragma once

// An Icecast 2.4 server's status-json.xsl: where to read it for a mount, and
// what the mount plays according to it.

#include "tools/now_playing/now_playing_source.h"

#include <QByteArray>
#include <QUrl>
#include <variant>

namespace koltar {

struct IcecastMount {
    QUrl statusUrl;
    QString mount; // "/live"

    bool operator==(const IcecastMount &) const = default;
};

// The stream's address (http://host:8000/live), or the status page with the
// mount asked for (http://host:8000/status-json.xsl?mount=/live).
std::variant<IcecastMount, QString> icecastMount(const QString &url);

// A mount that is not on the air plays nothing; an error when `json` is no
// Icecast status. Icecast passes an MP3 stream's tags on as they came: character
// references ("&#1050;") are decoded, and UTF-8 that a source sent as Latin-1
// ("RÃ³s") is repaired when the repair is valid UTF-8; `repaired` tells so.
std::variant<NowPlaying, QString> nowPlayingInStatus(const QByteArray &json, const QString &mount,
                                                     bool *repaired = nullptr);

} // namespace koltar
