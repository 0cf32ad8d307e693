#pragma once

// A private D-Bus session bus (dbus-daemon --session) for the test alone, and
// mpv on it with Debian's MPRIS plug-in and no sound card: a real desktop
// player that the test drives over mpv's own control socket.

#include "outside_program.h"

#include <QDBusConnection>
#include <QLocalSocket>
#include <QStringList>
#include <QTemporaryDir>

class SessionBus
{
public:
    ~SessionBus();

    bool start();
    QString error() const { return m_error; }
    QString address() const { return m_address; }
    // A connection of its own, by a name unique in the test.
    QDBusConnection connect(const QString &name);

private:
    OutsideProgram m_daemon {QStringLiteral("dbus-daemon"), QStringLiteral("dbus-daemon")};
    QString m_address;
    QStringList m_connections;
    QString m_error;
};

class MpvPlayer
{
public:
    explicit MpvPlayer(SessionBus &bus);

    // Starts mpv playing `file` and waits until its MPRIS name is on the bus.
    // (Debian 12's plug-in stays "Stopped" for a file loaded into an idle mpv,
    // a fault fixed upstream since: so mpv starts with a file, never idle.)
    // pluginTwice: as on a Debian machine where the user also passes --script (Debian loads
    // the plug-in for every mpv already): two names on the bus, one connection.
    bool start(const QString &file, bool pluginTwice = false);
    // mpv's own way out: its name leaves the bus.
    void quit();
    QString error() const { return m_error; }
    // org.mpris.MediaPlayer2.mpv, or org.mpris.MediaPlayer2.mpv.instance<pid> for a second one.
    QString busName() const { return m_busName; }

    // One command of mpv's JSON protocol, ["loadfile", "/music/1.ogg"]; true once mpv took it.
    bool command(const QStringList &words);
    // Runs the event loop until the player says over MPRIS that it plays this title: a
    // player that has just started or loaded a file is "Stopped" for a moment.
    bool waitUntilPlaying(const QString &title);

private:
    SessionBus &m_bus;
    QDBusConnection m_connection;
    QTemporaryDir m_folder;
    OutsideProgram m_mpv {QStringLiteral("mpv"), QStringLiteral("mpv")};
    QLocalSocket m_control;
    int m_requests = 0;
    QString m_busName;
    QString m_error;
};
