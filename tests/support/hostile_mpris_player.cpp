#include "support/hostile_mpris_player.h"

#include <QDBusMessage>
#include <QDBusMetaType>

namespace {

const QString playerPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString playerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

} // namespace

HostileMprisPlayer::HostileMprisPlayer(const QString &address, const QString &name)
    : m_connectionName(QStringLiteral("hostile-%1").arg(quintptr(this))),
      m_connection(QDBusConnection::connectToBus(address, m_connectionName))
{
    m_ready = m_connection.isConnected() &&
              m_connection.registerVirtualObject(playerPath, this, QDBusConnection::SingleNode) &&
              takeName(name);
}

HostileMprisPlayer::~HostileMprisPlayer()
{
    m_connection.unregisterObject(playerPath);
    QDBusConnection::disconnectFromBus(m_connectionName);
}

bool HostileMprisPlayer::takeName(const QString &name)
{
    return m_connection.registerService(QStringLiteral("org.mpris.MediaPlayer2.") + name);
}

bool HostileMprisPlayer::announce(const QVariantMap &changed)
{
    QDBusMessage signal = QDBusMessage::createSignal(playerPath, propertiesInterface, QStringLiteral("PropertiesChanged"));
    signal << playerInterface << changed << QStringList();
    return m_connection.send(signal);
}

QString HostileMprisPlayer::introspect(const QString &) const
{
    return {};
}

bool HostileMprisPlayer::handleMessage(const QDBusMessage &message, const QDBusConnection &connection)
{
    if (message.interface() != propertiesInterface || message.member() != QLatin1StringView("GetAll"))
        return false;
    ++m_requests;
    if (m_answers)
        connection.send(message.createReply(QVariant::fromValue(m_properties)));
    return true; // unanswered: the caller waits for its own deadline
}

QVariant HostileMprisPlayer::stringMap(const QMap<QString, QString> &map)
{
    qDBusRegisterMetaType<QMap<QString, QString>>();
    return QVariant::fromValue(map);
}

QVariant HostileMprisPlayer::integerMap(const QMap<int, QDBusVariant> &map)
{
    qDBusRegisterMetaType<QMap<int, QDBusVariant>>();
    return QVariant::fromValue(map);
}
