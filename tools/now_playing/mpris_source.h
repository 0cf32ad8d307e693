#pragma once

// Desktop players on the session bus (MPRIS): their PropertiesChanged signals
// tell each change of song and of playing state, so nothing is polled.
// Players that come and go are followed.

#include "tools/now_playing/now_playing_source.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>
#include <chrono>
#include <optional>
#include <vector>

namespace koltar {

struct MprisSetup {
    explicit MprisSetup(QDBusConnection bus = QDBusConnection::sessionBus()) : bus(std::move(bus)) {}

    QDBusConnection bus;
    // "mpv" follows org.mpris.MediaPlayer2.mpv and its ".instance…" names;
    // empty: the player that started playing first among those playing.
    QString player;
    // Players announce a new file, or themselves, before the tags: a bare file
    // name, or nothing, waits this long for them.
    std::chrono::milliseconds tagWait{1000};
};

class MprisSource : public NowPlayingSource
{
    Q_OBJECT
public:
    explicit MprisSource(MprisSetup setup, QObject *parent = nullptr);

    bool start() override;
    bool hasFields() const override { return true; }

private slots:
    void nameOwnerChanged(const QString &name, const QString &oldOwner, const QString &newOwner);
    void propertiesChanged(const QString &interface, const QVariantMap &changed,
                           const QStringList &invalidated, const QDBusMessage &message);

private:
    // One connection may own several well-known names (mpv with its plug-in loaded twice):
    // one player, whatever the names.
    struct Player {
        QStringList names;
        QString owner; // the unique name its signals come from
        bool known = false; // its state has been read
        bool awaited = false; // there at start: nothing is said before it has told its state
        bool playing = false;
        quint64 playingSince = 0; // order of starting to play
        QVariantMap metadata;
        bool tagsWaitedFor = false;
    };

    bool isFollowed(const QString &name) const;
    void add(const QString &name, const QString &owner, bool awaited);
    void fetch(const QString &owner);
    void answered(const QString &service, const QDBusMessage &reply);
    void apply(Player &player, const QVariantMap &properties);
    // A player may send any type where a map or a text belongs: ignored, and said once a kind.
    std::optional<QVariantMap> mapOf(const QVariant &value, const QString &what);
    QString textOf(const QVariant &value, const QString &what);
    QString tag(const QVariantMap &metadata, const char *key);
    void noteOnce(const QString &line);
    Player *playerOwnedBy(const QString &owner);
    void update();

    MprisSetup m_setup;
    std::vector<Player> m_players;
    quint64 m_playingCount = 0;
    QTimer m_tagWait;
    QString m_tagWaitFor; // the owner whose bare file name waits
    QSet<QString> m_said;
};

} // namespace koltar
