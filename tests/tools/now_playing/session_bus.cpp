#include "session_bus.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDBusArgument>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

const QString mprisPlugin = QStringLiteral("/usr/lib/mpv-mpris/mpris.so");
const QString debianPlugin = QStringLiteral("/etc/mpv/scripts/mpris.so"); // a link to the one above

} // namespace

SessionBus::~SessionBus()
{
    for (const QString &name : m_connections)
        QDBusConnection::disconnectFromBus(name);
    m_daemon.stop();
}

bool SessionBus::start()
{
    if (!m_daemon.start({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                         QStringLiteral("--print-address")}) ||
        !m_daemon.waitForOutput("\n")) {
        m_error = m_daemon.error();
        return false;
    }
    m_address = QString::fromUtf8(m_daemon.output().split('\n').constFirst()).trimmed();
    return true;
}

QDBusConnection SessionBus::connect(const QString &name)
{
    m_connections << name;
    return QDBusConnection::connectToBus(m_address, name);
}

MpvPlayer::MpvPlayer(SessionBus &bus)
    : m_bus(bus), m_connection(bus.connect(QStringLiteral("mpv-control-%1").arg(quintptr(this))))
{
}

bool MpvPlayer::start(const QString &file, bool pluginTwice)
{
    if (!QFileInfo::exists(mprisPlugin)) {
        m_error = QStringLiteral("%1 is missing: apt-get install mpv-mpris (scripts/install-deps.sh does)").arg(mprisPlugin);
        return false;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus.address());
    const QString control = m_folder.filePath(QStringLiteral("control"));
    QStringList arguments {QStringLiteral("--no-config"), QStringLiteral("--idle=yes"), QStringLiteral("--ao=null"),
                           QStringLiteral("--no-video"), QStringLiteral("--no-terminal"),
                           QStringLiteral("--script=") + mprisPlugin, QStringLiteral("--input-ipc-server=") + control, file};
    if (pluginTwice)
        arguments << QStringLiteral("--script=") + debianPlugin;
    if (!m_mpv.start(arguments, environment)) {
        m_error = m_mpv.error();
        return false;
    }
    // The first mpv takes the plain name; another adds its process number.
    const QString plain = QStringLiteral("org.mpris.MediaPlayer2.mpv");
    const QString numbered = QStringLiteral("%1.instance%2").arg(plain).arg(m_mpv.pid());
    QDBusConnectionInterface *bus = m_connection.interface();
    const bool named = QTest::qWaitFor([&] {
        if (bus->isServiceRegistered(numbered))
            m_busName = numbered;
        else if (bus->isServiceRegistered(plain) && bus->servicePid(plain).value() == m_mpv.pid())
            m_busName = plain;
        return !m_busName.isEmpty() || !m_mpv.isRunning();
    }, 10000);
    if (!named || m_busName.isEmpty()) {
        m_error = QStringLiteral("mpv's MPRIS name did not come: ") + QString::fromUtf8(m_mpv.output());
        return false;
    }
    m_control.connectToServer(control);
    if (!m_control.waitForConnected(5000)) {
        m_error = QStringLiteral("mpv's control socket: ") + m_control.errorString();
        return false;
    }
    return true;
}

void MpvPlayer::quit()
{
    command({QStringLiteral("quit")});
    m_control.abort();
    if (!QTest::qWaitFor([&] { return !m_mpv.isRunning(); }, 5000))
        m_mpv.stop();
    m_busName.clear();
}

bool MpvPlayer::command(const QStringList &words)
{
    const int id = ++m_requests;
    QJsonObject request {{QStringLiteral("command"), QJsonArray::fromStringList(words)},
                         {QStringLiteral("request_id"), id}};
    m_control.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    // Its answer comes among the player's events, one a line.
    QByteArray received;
    while (m_control.waitForReadyRead(5000)) {
        received += m_control.readAll();
        for (const QByteArray &line : received.split('\n')) {
            const QJsonObject answer = QJsonDocument::fromJson(line).object();
            if (answer.value(QStringLiteral("request_id")).toInt() == id)
                return answer.value(QStringLiteral("error")).toString() == QLatin1StringView("success");
        }
    }
    return words.value(0) == QLatin1StringView("quit"); // mpv may leave before it answers
}

bool MpvPlayer::waitUntilPlaying(const QString &title)
{
    const auto property = [&](const QString &name) {
        QDBusMessage get = QDBusMessage::createMethodCall(m_busName, QStringLiteral("/org/mpris/MediaPlayer2"),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get << QStringLiteral("org.mpris.MediaPlayer2.Player") << name;
        const QDBusReply<QDBusVariant> reply = m_connection.call(get);
        return reply.isValid() ? reply.value().variant() : QVariant();
    };
    return QTest::qWaitFor([&] {
        if (property(QStringLiteral("PlaybackStatus")).toString() != QLatin1StringView("Playing"))
            return false;
        const QVariant metadata = property(QStringLiteral("Metadata"));
        if (!metadata.canConvert<QDBusArgument>() ||
            metadata.value<QDBusArgument>().currentSignature() != QLatin1StringView("a{sv}"))
            return false;
        const auto tags = qdbus_cast<QVariantMap>(metadata.value<QDBusArgument>());
        return tags.value(QStringLiteral("xesam:title")).toString() == title;
    }, 10000);
}
