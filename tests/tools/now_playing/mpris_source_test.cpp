// The MPRIS source against real mpv players with Debian's MPRIS plug-in, on a
// private session bus that these tests start once; one test plays an Icecast
// stream, whose title comes after its file name.

#include "icecast_server.h"
#include "support/hostile_mpris_player.h"
#include "session_bus.h"
#include "songs.h"
#include "source_record.h"
#include "tools/now_playing/mpris_source.h"

#include <QDBusConnectionInterface>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

using namespace koltar;
using namespace std::chrono_literals;

namespace {

constexpr auto tagWait = 300ms;

class Mpris : public ::testing::Test
{
protected:
    static void TearDownTestSuite()
    {
        player.reset();
        bus.reset();
        music.reset();
    }

    void SetUp() override
    {
        if (!bus) {
            music = std::make_unique<QTemporaryDir>();
            ASSERT_EQ(makeSongs(music->path(), {
                {"1.ogg", "Motörhead", "Ace of Spades", "Ace of Spades"},
                {"2.ogg", "Sigur Rós", "Hoppípolla", {}},
                {"3.ogg", "Beyoncé", "Halo\nLive", {}},
                {"4 Untagged Song.ogg", {}, {}, {}},
            }), QString());
            bus = std::make_unique<SessionBus>();
            ASSERT_TRUE(bus->start()) << bus->error().toStdString();
        }
        // Each test starts with the first player on the first song.
        if (!player) {
            player = std::make_unique<MpvPlayer>(*bus);
            ASSERT_TRUE(player->start(song("1.ogg"))) << player->error().toStdString();
        } else {
            ASSERT_TRUE(player->command({"loadfile", song("1.ogg")}));
        }
        ASSERT_TRUE(player->waitUntilPlaying("Ace of Spades"));
    }

    static QString song(const char *file) { return QDir(music->path()).filePath(QString::fromUtf8(file)); }

    // A player that starts has no tags for a moment: the tests where one
    // starts wait longer for them.
    MprisSetup setup(const QString &name = {}, std::chrono::milliseconds wait = tagWait)
    {
        MprisSetup setup(bus->connect(QStringLiteral("source-%1").arg(++connections)));
        setup.player = name;
        setup.tagWait = wait;
        return setup;
    }

    static inline std::unique_ptr<QTemporaryDir> music;
    static inline std::unique_ptr<SessionBus> bus;
    static inline std::unique_ptr<MpvPlayer> player;
    static inline int connections = 0;
};

TEST_F(Mpris, FirstSongAtStartThenEachChangeOnceAndIdleWhenPausedOrStopped)
{
    MprisSource source(setup());
    SourceRecord record(source);
    ASSERT_TRUE(source.start());
    ASSERT_TRUE(record.waitForValues(1));
    EXPECT_EQ(record.values[0], playing("Motörhead", "Ace of Spades", "Ace of Spades"));

    const struct {
        QStringList command;
        NowPlaying expected;
    } steps[] = {
        {{"loadfile", song("2.ogg")}, playing("Sigur Rós", "Hoppípolla")},
        {{"loadfile", song("3.ogg")}, playing("Beyoncé", "Halo Live")},
        {{"set_property", "pause", "yes"}, stopped},
        {{"set_property", "pause", "no"}, playing("Beyoncé", "Halo Live")},
        // mpv gives the file's name as the title: it waits for tags that never come.
        {{"loadfile", song("4 Untagged Song.ogg")}, playing({}, "4 Untagged Song")},
        {{"stop"}, stopped},
    };
    for (const auto &step : steps) {
        const std::size_t before = record.values.size();
        const auto asked = SourceRecord::Clock::now();
        ASSERT_TRUE(player->command(step.command)) << step.command.join(' ').toStdString();
        ASSERT_TRUE(record.waitForValues(before + 1)) << step.command.join(' ').toStdString();
        EXPECT_EQ(record.values.back(), step.expected) << step.command.join(' ').toStdString();
        const auto latency = record.times.back() - asked;
        EXPECT_LT(latency, 1s) << step.command.join(' ').toStdString();
        if (step.expected.title == "4 Untagged Song") {
            EXPECT_GE(latency, tagWait * 95 / 100) << "the file name went out before its wait";
        }
    }
    EXPECT_EQ(record.values.size(), std::size(steps) + 1);
    player.reset(); // an mpv stopped once stays "Stopped" for the plug-in
}

TEST_F(Mpris, AStreamsFileNameWaitsForItsTitle)
{
    IcecastServer icecast;
    ASSERT_TRUE(icecast.start()) << icecast.error().toStdString();
    // A high bit rate brings the stream's first title within a second.
    ASSERT_TRUE(icecast.startMp3Source("/live", 320)) << icecast.error().toStdString();
    // Icecast sends an MP3 stream's titles in Latin-1, which mpv does not read: plain letters here.
    ASSERT_TRUE(icecast.setSong("/live", "Massive Attack - Teardrop"));
    MprisSource source(setup({}, 5s));
    SourceRecord record(source);
    ASSERT_TRUE(source.start());
    ASSERT_TRUE(record.waitForValues(1));

    ASSERT_TRUE(player->command({"loadfile", icecast.url("/live")}));
    ASSERT_TRUE(record.waitForValues(2, 10s));
    EXPECT_EQ(record.values[1], playing({}, "Massive Attack - Teardrop")) << "never the stream's name, \"live\"";
}

TEST_F(Mpris, TheFirstPlayerPlayingIsFollowedAndPlayersComeAndGo)
{
    const MprisSetup shared = setup({}, 5s);
    MprisSource source(shared);
    SourceRecord record(source);
    ASSERT_TRUE(source.start());
    ASSERT_TRUE(record.waitForValues(1));
    EXPECT_EQ(record.values[0], playing("Motörhead", "Ace of Spades", "Ace of Spades"));

    // Another player starting to play does not take over from the first...
    MpvPlayer second(*bus);
    ASSERT_TRUE(second.start(song("2.ogg"))) << second.error().toStdString();
    // (A source of its own, on the same connection, tells when its song has reached the first source.)
    MprisSetup secondOnly(shared.bus);
    secondOnly.tagWait = shared.tagWait;
    secondOnly.player = second.busName().mid(QStringLiteral("org.mpris.MediaPlayer2.").size());
    MprisSource secondWatch(secondOnly);
    ASSERT_TRUE(secondWatch.start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return secondWatch.latest() == playing("Sigur Rós", "Hoppípolla"); }, 5000));
    EXPECT_EQ(record.values.size(), 1u);
    // ...until the first one stops.
    ASSERT_TRUE(player->command({"set_property", "pause", "yes"}));
    ASSERT_TRUE(record.waitForValues(2));
    EXPECT_EQ(record.values[1], playing("Sigur Rós", "Hoppípolla"));
    second.quit();
    ASSERT_TRUE(record.waitForValues(3));
    EXPECT_EQ(record.values[2], stopped) << "the one left is paused";
    ASSERT_TRUE(player->command({"set_property", "pause", "no"}));
    ASSERT_TRUE(record.waitForValues(4));
    EXPECT_EQ(record.values[3], playing("Motörhead", "Ace of Spades", "Ace of Spades"));

    // The player goes away and comes back.
    player->quit();
    ASSERT_TRUE(record.waitForValues(5));
    EXPECT_EQ(record.values[4], stopped);
    player = std::make_unique<MpvPlayer>(*bus);
    ASSERT_TRUE(player->start(song("3.ogg"))) << player->error().toStdString();
    ASSERT_TRUE(record.waitForValues(6));
    EXPECT_EQ(record.values[5], playing("Beyoncé", "Halo Live"));
    EXPECT_EQ(record.values.size(), 6u);
}

TEST_F(Mpris, ANamedPlayerAloneIsFollowed)
{
    MpvPlayer second(*bus);
    ASSERT_TRUE(second.start(song("2.ogg"))) << second.error().toStdString();
    ASSERT_TRUE(second.waitUntilPlaying("Hoppípolla"));
    const QString secondName = second.busName().mid(QStringLiteral("org.mpris.MediaPlayer2.").size());
    MprisSource named(setup(secondName, 5s));
    SourceRecord record(named);
    MprisSource nobody(setup(QStringLiteral("vlc")));
    SourceRecord nobodyRecord(nobody);
    ASSERT_TRUE(named.start());
    ASSERT_TRUE(nobody.start());

    ASSERT_TRUE(record.waitForValues(1));
    EXPECT_EQ(record.values[0], playing("Sigur Rós", "Hoppípolla")) << "not the first player's song";
    ASSERT_TRUE(second.command({"loadfile", song("3.ogg")}));
    ASSERT_TRUE(record.waitForValues(2));
    EXPECT_EQ(record.values[1], playing("Beyoncé", "Halo Live"));
    second.quit();
    ASSERT_TRUE(record.waitForValues(3));
    EXPECT_EQ(record.values[2], stopped);
    EXPECT_EQ(record.values.size(), 3u);
    ASSERT_EQ(nobodyRecord.values.size(), 1u);
    EXPECT_EQ(nobodyRecord.values[0], stopped);
}

TEST_F(Mpris, APlayerWithItsPlugInLoadedTwiceIsFollowedThroughEveryChange)
{
    player = std::make_unique<MpvPlayer>(*bus);
    ASSERT_TRUE(player->start(song("2.ogg"), true)) << player->error().toStdString();
    ASSERT_TRUE(player->waitUntilPlaying("Hoppípolla"));
    const MprisSetup shared = setup();
    const auto namesOfItsOwner = [&] {
        QDBusConnectionInterface *names = shared.bus.interface();
        const QString owner = names->serviceOwner(player->busName());
        int count = 0;
        for (const QString &name : names->registeredServiceNames().value())
            count += name.startsWith("org.mpris.MediaPlayer2.") && names->serviceOwner(name).value() == owner;
        return count;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return namesOfItsOwner() == 2; }, 5000)) << namesOfItsOwner();
    MprisSource source(shared);
    SourceRecord record(source);
    ASSERT_TRUE(source.start());
    ASSERT_TRUE(record.waitForValues(1));
    EXPECT_EQ(record.values[0], playing("Sigur Rós", "Hoppípolla"));
    const struct {
        QStringList command;
        NowPlaying expected;
    } steps[] = {
        {{"set_property", "pause", "yes"}, stopped},
        {{"set_property", "pause", "no"}, playing("Sigur Rós", "Hoppípolla")},
        {{"loadfile", song("3.ogg")}, playing("Beyoncé", "Halo Live")},
    };
    for (const auto &step : steps) {
        ASSERT_TRUE(player->command(step.command)) << step.command.join(' ').toStdString();
        EXPECT_TRUE(QTest::qWaitFor([&] { return source.latest() == step.expected; }, 5000))
            << step.command.join(' ').toStdString();
    }
    player.reset();
}

TEST(MprisWithoutBus, IsAnError)
{
    MprisSource source(MprisSetup(QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), "none")));
    EXPECT_FALSE(source.start());
    EXPECT_TRUE(source.errorString().startsWith("no session bus")) << source.errorString().toStdString();
}

} // namespace

namespace {

// Players that break the rules, on a bus of their own.
class MprisPeer : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        bus = std::make_unique<SessionBus>();
        started = bus->start();
    }
    static void TearDownTestSuite() { bus.reset(); }

    void SetUp() override { ASSERT_TRUE(started) << bus->error().toStdString(); }

    MprisSetup setup(const QString &name = {})
    {
        MprisSetup setup(bus->connect(QStringLiteral("peer-source-%1").arg(++connections)));
        setup.player = name;
        setup.tagWait = 100ms;
        return setup;
    }

    static QVariantMap song(const QString &title, const QString &status = QStringLiteral("Playing"))
    {
        const QVariantMap metadata {{"xesam:title", title}, {"xesam:artist", QStringList {"Artist"}}};
        return {{"PlaybackStatus", status}, {"Metadata", metadata}};
    }

    static inline std::unique_ptr<SessionBus> bus;
    static inline bool started = false;
    static inline int connections = 0;
};

TEST_F(MprisPeer, ValuesOfAnotherTypeAreIgnoredAndSaidOnce)
{
    const struct {
        const char *what;
        QVariantMap properties;
        QString note;
    } cases[] = {
        {"a{ss}", {{"Metadata", HostileMprisPlayer::stringMap({{"xesam:title", "Wrong"}})}},
         "Metadata of type a{ss} ignored"},
        {"a{iv}", {{"Metadata", HostileMprisPlayer::integerMap({{1, QDBusVariant("Wrong")}})}}, "Metadata of type a{iv} ignored"},
        {"text", {{"Metadata", "Wrong"}}, "Metadata of type QString ignored"},
        {"number title", {{"Metadata", QVariantMap {{"xesam:title", 7}}}}, "xesam:title of type int ignored"},
        {"number status", {{"PlaybackStatus", 1}}, "PlaybackStatus of type int ignored"},
    };
    for (const auto &c : cases) {
        for (const bool atStart : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (atStart ? " in GetAll" : " in a signal"));
            HostileMprisPlayer peer(bus->address(), QStringLiteral("peer"));
            ASSERT_TRUE(peer.isReady());
            QVariantMap first = song("Right");
            if (atStart)
                first.insert(c.properties);
            peer.setProperties(first);
            MprisSource source(setup(QStringLiteral("peer")));
            SourceRecord record(source);
            ASSERT_TRUE(source.start());
            ASSERT_TRUE(record.waitForValues(1));
            for (int i = 0; i < 3; ++i)
                ASSERT_TRUE(peer.announce(c.properties));
            // A right value after the wrong ones: the source lives and follows it.
            ASSERT_TRUE(peer.announce(song("Later")));
            ASSERT_TRUE(QTest::qWaitFor([&] { return source.latest() == playing("Artist", "Later"); }, 5000))
                << "the source no longer follows";
            EXPECT_EQ(record.notes.count(c.note), 1) << record.notes.join(" | ").toStdString();
        }
    }
}

TEST_F(MprisPeer, APlayerWithTwoNamesIsOnePlayerWhenItWasThereAndWhenItComes)
{
    for (const bool beforeSource : {true, false}) {
        SCOPED_TRACE(beforeSource ? "there at start" : "comes later");
        std::unique_ptr<HostileMprisPlayer> peer;
        const auto appear = [&] {
            peer = std::make_unique<HostileMprisPlayer>(bus->address(), QStringLiteral("twice"));
            peer->setProperties(song("One"));
            return peer->isReady() && peer->takeName(QStringLiteral("twice.instance1"));
        };
        if (beforeSource) {
            ASSERT_TRUE(appear());
        }
        MprisSource source(setup());
        SourceRecord record(source);
        ASSERT_TRUE(source.start());
        if (!beforeSource) {
            ASSERT_TRUE(record.waitForValues(1));
            ASSERT_TRUE(appear());
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return source.latest() == playing("Artist", "One"); }, 5000));
        ASSERT_TRUE(peer->announce({{"PlaybackStatus", "Paused"}}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return source.latest() == stopped; }, 5000)) << "the start's title stays";
        ASSERT_TRUE(peer->announce(song("Two")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return source.latest() == playing("Artist", "Two"); }, 5000));
    }
}

TEST_F(MprisPeer, APlayerThatNeverAnswersHoldsUpNoOther)
{
    HostileMprisPlayer good(bus->address(), QStringLiteral("good"));
    good.setProperties(song("A"));
    ASSERT_TRUE(good.isReady());
    MprisSource source(setup());
    SourceRecord record(source);
    ASSERT_TRUE(source.start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return source.latest() == playing("Artist", "A"); }, 5000));

    HostileMprisPlayer silent(bus->address(), QStringLiteral("silent"));
    silent.answer(false);
    ASSERT_TRUE(silent.isReady());
    ASSERT_TRUE(QTest::qWaitFor([&] { return silent.requests() == 1; }, 5000));
    ASSERT_TRUE(good.announce(song("B")));
    // Well before the silent one's answer is given up (2 s).
    EXPECT_TRUE(QTest::qWaitFor([&] { return source.latest() == playing("Artist", "B"); }, 1500));
}

} // namespace
