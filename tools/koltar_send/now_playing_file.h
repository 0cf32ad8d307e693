#pragma once

// The now-playing file read without ever waiting on it and with a bound: only a
// regular file is opened, and only its first 64 KiB are read, whatever lies at
// the path (a FIFO, a device, a link to /dev/zero, a huge sparse file).

#include <QByteArray>
#include <QString>

namespace koltar {

// Far more than the 64 bytes of a radiotext, and still a bound.
constexpr qsizetype nowPlayingReadLimit = 64 * 1024;

struct NowPlayingFile {
    enum class State { Read, Missing, NotRegular, Unreadable };
    State state = State::Missing;
    QByteArray bytes;  // at most nowPlayingReadLimit
    bool cut = false;  // the file holds more than was read
    QString problem;   // NotRegular: what it is ("a FIFO"); Unreadable: the system's reason
};

NowPlayingFile readNowPlayingFile(const QString &path);

} // namespace koltar
