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

// A player that has not read the tags yet gives no title, or the file's name
// as one; one that has just started may give nothing at all.
bool withoutTags(const QString &artist, const QString &title, const QString &fileName)
{
    return artist.isEmpty() && (title.isEmpty() || title == fileName);
}

QString typeOf(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<QDBusArgument>())
        return value.value<QDBusArgument>().currentSignature();
    return QString::fromLatin1(value.typeName());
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
                add(name, QString(), true);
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
        for (auto player = m_players.begin(); player != m_players.end(); ++player) {
            if (!player->names.removeOne(name) || !player->names.isEmpty())
                continue;
            m_players.erase(player);
            emit note(QStringLiteral("%1 has gone").arg(name.mid(playerPrefix.size())));
            break;
        }
    }
    if (!newOwner.isEmpty())
        add(name, newOwner, false);
    update();
}

void MprisSource::add(const QString &name, const QString &owner, bool awaited)
{
    // Both the list of names and the signal of its arrival may tell of one player.
    for (Player &player : m_players) {
        if (player.names.contains(name))
            return;
        if (!owner.isEmpty() && player.owner == owner) {
            player.names << name;
            return;
        }
    }
    Player player;
    player.names << name;
    player.owner = owner;
    player.awaited = awaited;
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
        answered(service, call->reply());
    });
}

void MprisSource::answered(const QString &service, const QDBusMessage &reply)
{
    auto player = std::find_if(m_players.begin(), m_players.end(), [&](const Player &p) {
        return p.owner == service || (p.owner.isEmpty() && p.names.contains(service));
    });
    if (player == m_players.end())
        return; // gone meanwhile
    // A player that does not answer counts as playing nothing.
    player->known = true;
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        const QString owner = reply.service();
        const auto same = std::find_if(m_players.begin(), m_players.end(), [&](const Player &p) {
            return &p != &*player && !owner.isEmpty() && p.owner == owner;
        });
        if (same != m_players.end()) {
            // A second name of a player already followed.
            same->names << player->names;
            m_players.erase(player);
            return update();
        }
        player->owner = owner;
        if (const auto properties = mapOf(reply.arguments().constFirst(), QStringLiteral("GetAll")))
            apply(*player, *properties);
    }
    update();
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
        const bool playing = textOf(*status, QStringLiteral("PlaybackStatus")) == QLatin1StringView("Playing");
        if (playing && !player.playing)
            player.playingSince = ++m_playingCount;
        player.playing = playing;
    }
    const auto metadata = properties.constFind(QStringLiteral("Metadata"));
    if (metadata != properties.cend()) {
        player.metadata = mapOf(*metadata, QStringLiteral("Metadata")).value_or(QVariantMap {});
        player.tagsWaitedFor = false;
        if (m_tagWaitFor == player.owner)
            m_tagWait.stop();
    }
}

std::optional<QVariantMap> MprisSource::mapOf(const QVariant &value, const QString &what)
{
    // qdbus_cast on an argument of another signature crashes inside libdbus.
    if (value.metaType() == QMetaType::fromType<QDBusArgument>()) {
        const auto argument = value.value<QDBusArgument>();
        if (argument.currentSignature() == QLatin1StringView("a{sv}"))
            return qdbus_cast<QVariantMap>(argument);
    } else if (value.metaType() == QMetaType::fromType<QVariantMap>()) {
        return value.toMap();
    }
    noteOnce(QStringLiteral("%1 of type %2 ignored").arg(what, typeOf(value)));
    return std::nullopt;
}

// A tag is a string or, for artists, a list of them.
QString MprisSource::textOf(const QVariant &value, const QString &what)
{
    if (value.metaType() == QMetaType::fromType<QString>())
        return value.toString();
    if (value.metaType() == QMetaType::fromType<QStringList>())
        return value.toStringList().join(QStringLiteral(", "));
    if (value.metaType() == QMetaType::fromType<QDBusArgument>()) {
        const auto argument = value.value<QDBusArgument>();
        if (argument.currentSignature() == QLatin1StringView("as"))
            return qdbus_cast<QStringList>(argument).join(QStringLiteral(", "));
    }
    if (value.isValid())
        noteOnce(QStringLiteral("%1 of type %2 ignored").arg(what, typeOf(value)));
    return {};
}

QString MprisSource::tag(const QVariantMap &metadata, const char *key)
{
    const QString name = QString::fromLatin1(key);
    return textOf(metadata.value(name), name);
}

void MprisSource::noteOnce(const QString &line)
{
    // The kinds are few (a property and a type): the set stays small.
    if (m_said.size() < 64 && !m_said.contains(line)) {
        m_said.insert(line);
        emit note(line);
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
    // Nothing is said before the players there at start have told how they stand; one that
    // comes later plays nothing until it has.
    if (std::any_of(m_players.begin(), m_players.end(),
                    [](const Player &player) { return player.awaited && !player.known; }))
        return;
    const Player *followed = nullptr;
    for (const Player &player : m_players) {
        if (player.known && player.playing && (!followed || player.playingSince < followed->playingSince))
            followed = &player;
    }
    if (!followed) {
        m_tagWait.stop();
        return publish(NowPlaying {});
    }
    const QVariantMap &metadata = followed->metadata;
    NowPlaying now;
    now.playing = true;
    now.artist = tag(metadata, "xesam:artist");
    now.title = tag(metadata, "xesam:title");
    now.album = tag(metadata, "xesam:album");
    const QString fileName = QUrl(tag(metadata, "xesam:url")).fileName();
    if (withoutTags(now.artist, now.title, fileName)) {
        if (!followed->tagsWaitedFor) {
            if (!m_tagWait.isActive() || m_tagWaitFor != followed->owner) {
                m_tagWaitFor = followed->owner;
                m_tagWait.start();
            }
            return; // what is on air stays a moment longer
        }
        now.title = QFileInfo(fileName).completeBaseName();
    }
    m_tagWait.stop();
    publish(now);
}

} // namespace koltar
#include "moc_mpris_source.cpp"
