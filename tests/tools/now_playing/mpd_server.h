#pragma once

// A real mpd on 127.0.0.1, its music, database and settings in a temporary
// folder, with a null audio output; and a plain client for the test to play,
// skip and stop with.

#include "outside_program.h"

#include <QByteArrayList>
#include <QTemporaryDir>

class MpdServer
{
public:
    // `musicFolder` holds the songs it plays.
    explicit MpdServer(QString musicFolder);

    // Starts mpd and waits until it serves (it tells systemd's way), with its
    // database read; again after stop(), on the same port.
    bool start();
    void stop();
    quint16 port() const { return m_port; }
    QString error() const { return m_error; }

    // One command; the reply's lines, the last "OK" or "ACK ...".
    QByteArrayList command(const QByteArray &command);

private:
    bool waitUntilReady();

    QString m_musicFolder;
    QTemporaryDir m_folder;
    quint16 m_port = 0;
    OutsideProgram m_mpd {QStringLiteral("mpd"), QStringLiteral("mpd")};
    QString m_error;
};
