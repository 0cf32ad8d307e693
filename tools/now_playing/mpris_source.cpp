#include "tools/now_playing/mpris_source.h"

#include <QDBusArgument>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QStringBuilder>
#include <QUrl>
#include <algorithm>

namespace koltar {

namespace {

const QString playerPrefix = QStringLiteral("org.mpris.MediaPlayer2.");
const QString playerPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString playerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString busService = QStringLiteral("org.freedesktop.DBus");
constexpr int answerTimeout = 2000; // ms; a hung player holds nothing up for long

QVariantMap mapOf(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<QDBusArgument>())
        return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
    return value.toMap();
}

// A tag is a string or, for artists, a list of them.
QString textOf(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<QDBusArgument>())
        return qdbus_cast<QStringList>(value.value<QDBusArgument>()).join(QStringLiteral(", "));
    if (value.metaType() == QMetaType::fromType<QStringList>())
        return value.toStringList().join(QStringLiteral(", "));
    return value.toString();
}

QString fileNameOf(const QVariantMap &metadata)
{
    return QUrl(textOf(metadata.value(QStringLiteral("xesam:url")))).fileName();
}

// A player that has not read the tags yet gives no title, or the file's name
// as one; one that has just started may give nothing at all.
bool withoutTags(const QVariantMap &metadata)
{
    const QString title = textOf(metadata.value(QStringLiteral("xesam:title")));
    return textOf(metadata.value(QStringLiteral("xesam:artist"))).isEmpty() &&
           (title.isEmpty() || title == fileNameOf(metadata));
}

} // namespace

MprisSource::MprisSource(MprisSetup setup, QObject *parent) : NowPlayingSource(parent), m_setup(std::move(setup))
{
    m_tagWait.setSingleShot(true);
    m_tagWait.setInterval(m_setup.tagWait);
    connect(&m_tagWait, &QTimer::timeout, this, [this] {
        if (Player *player = playerOwnedBy(m_tagWaitFor))
            player->tagsWaitedFor = true;
        update();
    });
}

bool MprisSource::start()
{
    QDBusConnection &bus = m_setup.bus;
    if (!bus.isConnected())
        return refuse(QStringLiteral("no session bus: %1").arg(bus.lastError().message()));
    // Signals first, then the players there are: nothing falls between the two.
    bus.connect(busService, QStringLiteral("/org/freedesktop/DBus"), busService,
                QStringLiteral("NameOwnerChanged"), this,
                SLOT(nameOwnerChanged(QString, QString, QString)));
    bus.connect(QString(), playerPath, propertiesInterface, QStringLiteral("PropertiesChanged"), this,
                SLOT(propertiesChanged(QString, QVariantMap, QStringList, QDBusMessage)));
    const QDBusMessage listNames = QDBusMessage::createMethodCall(
        busService, QStringLiteral("/org/freedesktop/DBus"), busService, QStringLiteral("ListNames"));
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(listNames), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusPendingReply<QStringList> names = *call;
        for (const QString &name : names.value()) {
            if (isFollowed(name))
                add(name, QString());
        }
        update();
    });
    return true;
}

bool MprisSource::isFollowed(const QString &name) const
{
    if (!name.startsWith(playerPrefix))
        return false;
    if (m_setup.player.isEmpty())
        return true;
    const QString wanted = playerPrefix % m_setup.player;
    return name == wanted || name.startsWith(wanted % u'.');
}

void MprisSource::nameOwnerChanged(const QString &name, const QString &oldOwner, const QString &newOwner)
{
    if (!isFollowed(name))
        return;
    if (!oldOwner.isEmpty()) {
        std::erase_if(m_players, [&](const Player &player) { return player.name == name; });
        emit note(QStringLiteral("%1 has gone").arg(name.mid(playerPrefix.size())));
    }
    if (!newOwner.isEmpty())
        add(name, newOwner);
    update();
}

void MprisSource::add(const QString &name, const QString &owner)
{
    // Both the list of names and the signal of its arrival may tell of one player.
    if (std::any_of(m_players.begin(), m_players.end(), [&](const Player &player) { return player.name == name; }))
        return;
    Player player;
    player.name = name;
    player.owner = owner;
    m_players.push_back(player);
    // Asked of the well-known name when the owner is not known yet; the answer tells it.
    fetch(owner.isEmpty() ? name : owner);
}

void MprisSource::fetch(const QString &service)
{
    QDBusMessage getAll =
        QDBusMessage::createMethodCall(service, playerPath, propertiesInterface, QStringLiteral("GetAll"));
    getAll << playerInterface;
    auto *watcher = new QDBusPendingCallWatcher(m_setup.bus.asyncCall(getAll, answerTimeout), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, service](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const auto player = std::find_if(m_players.begin(), m_players.end(), [&](const Player &p) {
            return p.owner == service || (p.owner.isEmpty() && p.name == service);
        });
        if (player == m_players.end())
            return; // gone meanwhile
        // A player that does not answer counts as playing nothing.
        player->known = true;
        const QDBusMessage reply = call->reply();
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            player->owner = reply.service();
            apply(*player, mapOf(reply.arguments().constFirst()));
        }
        update();
    });
}

void MprisSource::propertiesChanged(const QString &interface, const QVariantMap &changed,
                                    const QStringList &invalidated, const QDBusMessage &message)
{
    Player *player = playerOwnedBy(message.service());
    if (interface != playerInterface || !player)
        return;
    apply(*player, changed);
    if (invalidated.contains(QStringLiteral("Metadata")) || invalidated.contains(QStringLiteral("PlaybackStatus")))
        fetch(player->owner);
    update();
}

void MprisSource::apply(Player &player, const QVariantMap &properties)
{
    const auto status = properties.constFind(QStringLiteral("PlaybackStatus"));
    if (status != properties.cend()) {
        const bool playing = status->toString() == QLatin1StringView("Playing");
        if (playing && !player.playing)
            player.playingSince = ++m_playingCount;
        player.playing = playing;
    }
    const auto metadata = properties.constFind(QStringLiteral("Metadata"));
    if (metadata != properties.cend()) {
        player.metadata = mapOf(*metadata);
        player.tagsWaitedFor = false;
        if (m_tagWaitFor == player.owner)
            m_tagWait.stop();
    }
}

MprisSource::Player *MprisSource::playerOwnedBy(const QString &owner)
{
    const auto player = std::find_if(m_players.begin(), m_players.end(),
                                     [&](const Player &p) { return !owner.isEmpty() && p.owner == owner; });
    return player == m_players.end() ? nullptr : &*player;
}

void MprisSource::update()
{
    // Nothing is said before every player has told how it stands.
    if (std::any_of(m_players.begin(), m_players.end(), [](const Player &player) { return !player.known; }))
        return;
    const Player *followed = nullptr;
    for (const Player &player : m_players) {
        if (player.playing && (!followed || player.playingSince < followed->playingSince))
            followed = &player;
    }
    if (!followed) {
        m_tagWait.stop();
        return publish(NowPlaying {});
    }
    const QVariantMap &metadata = followed->metadata;
    if (withoutTags(metadata) && !followed->tagsWaitedFor) {
        if (!m_tagWait.isActive() || m_tagWaitFor != followed->owner) {
            m_tagWaitFor = followed->owner;
            m_tagWait.start();
        }
        return; // what is on air stays a moment longer
    }
    m_tagWait.stop();
    NowPlaying now;
    now.playing = true;
    now.artist = textOf(metadata.value(QStringLiteral("xesam:artist")));
    now.title = withoutTags(metadata) ? QFileInfo(fileNameOf(metadata)).completeBaseName()
                                      : textOf(metadata.value(QStringLiteral("xesam:title")));
    now.album = textOf(metadata.value(QStringLiteral("xesam:album")));
    publish(now);
}

} // namespace koltar
