#pragma once

// The bytes of a now-playing file, input line or datagram as text: UTF-8, or, when they
// are not valid UTF-8, Windows-1252, which Windows playout systems write.

#include <QByteArray>
#include <QString>
#include <optional>

namespace koltar {

struct NowPlayingText {
    QString text;
    std::optional<QString> note; // says that the bytes were read as Windows-1252
};

NowPlayingText decodeNowPlaying(const QByteArray &bytes);

} // namespace koltar
