#pragma once

// A real icecast2 on 127.0.0.1 with its settings in a temporary folder, and
// ffmpeg feeding it silence: MP3 whose title the test sets as a playout
// system does, or Ogg Vorbis carrying its own tags.

#include "outside_program.h"
#include "songs.h"

#include <QTemporaryDir>
#include <map>
#include <memory>

class IcecastServer
{
public:
    ~IcecastServer() { stop(); }

    // Starts it and waits until it serves; again after stop(), on the same port.
    bool start();
    // At once, as when the machine goes away.
    void stop();
    quint16 port() const { return m_port; }
    QString error() const { return m_error; }
    QString url(const QString &mount) const;

    // A source on `mount` (a new one replaces it), logged in when this returns.
    bool startMp3Source(const QString &mount, int kilobitsPerSecond = 32);
    bool startOggSource(const QString &mount, const Song &tags);
    void stopSource(const QString &mount);

    // The mount's title, as playout systems set it on an MP3 stream; without a charset, as
    // some source programs send it, Icecast takes the bytes as Latin-1.
    bool setSong(const QString &mount, const QString &song, bool withCharset = true);
    // Runs the event loop until the server's status of `mount` holds `part`.
    bool waitForStatus(const QString &mount, const QByteArray &part);

private:
    bool startSource(const QString &mount, const QStringList &encoding);
    QByteArray get(const QString &path, bool asAdmin);

    QTemporaryDir m_folder;
    quint16 m_port = 0;
    OutsideProgram m_icecast {QStringLiteral("icecast2"), QStringLiteral("icecast2")};
    std::map<QString, std::unique_ptr<OutsideProgram>> m_sources;
    QString m_error;
};
