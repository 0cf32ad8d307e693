// koltar-send follow as a process, reading what plays straight from the real
// players: mpd, mpv over MPRIS, an Icecast mount and a playout system's UDP
// and TCP lines, each change timed from the player to the last byte on the line.

#include "icecast_server.h"
#include "mpd_server.h"
#include "session_bus.h"
#include "songs.h"
#include "support/own_time.h"
#include "support/pseudo_terminal.h"
#include "support/ser2net.h"
#include "tools/send_program.h"

#include <QDir>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Clock = PseudoTerminal::Clock;

class FollowPlayers : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        music = std::make_unique<QTemporaryDir>();
        songsMade = makeSongs(music->path(), {
            {"1.ogg", "Motörhead", "Ace of Spades", {}},
            {"2.ogg", "Beyoncé", "Halo\nLive", {}},
        });
    }
    static void TearDownTestSuite() { music.reset(); }

    void SetUp() override { ASSERT_EQ(songsMade, QString()); }

    void TearDown() override
    {
        if (follower.state() != QProcess::NotRunning) {
            follower.terminate();
            if (!follower.waitForFinished(5000))
                follower.kill();
        }
    }

    static QString song(const char *file) { return QDir(music->path()).filePath(QString::fromUtf8(file)); }

    void start(const QStringList &arguments, QProcessEnvironment environment = QProcessEnvironment::systemEnvironment())
    {
        // The follower's lock in a folder of the test's own.
        environment.insert("XDG_RUNTIME_DIR", runtime.path());
        follower.setProcessEnvironment(environment);
        endsWithTheTest(follower);
        follower.setWorkingDirectory(music->path());
        // Each change goes out at once, however soon after the one before: the time
        // measured is the source's.
        follower.start(sendProgramPath(), QStringList {"--port", pty.slavePath()} + morePorts +
                                              QStringList {"follow", "--idle", "Radio X", "--min-interval", "0"} +
                                              arguments);
        ASSERT_TRUE(follower.waitForStarted());
    }

    // From now on the follower's time on its own account: a loaded machine slows it, and
    // the tests bound what it does with a change, not how busy the machine is.
    OwnTime sinceNow() { return OwnTime(follower.processId()); }

    // Waits for `rt` to follow what the line had; the follower's time from `changed` to its
    // last byte.
    Clock::duration arrives(const QByteArray &rt, OwnTime changed, std::chrono::milliseconds timeout = 5s)
    {
        expected += "RT" + rt + '\r';
        if (!pty.waitUntil([&](const QByteArray &received) { return received == expected; }, timeout)) {
            ADD_FAILURE() << "expected " << expected.constData() << "\nreceived " << pty.received().constData()
                          << "\nlog " << follower.readAllStandardError().constData();
            return Clock::duration::max();
        }
        changed.look();
        return changed.ownUntil(pty.chunks().back().arrival);
    }

    // Nothing more than what was expected has reached the line.
    void nothingElse() { EXPECT_EQ(pty.received(), expected); }

    // Standard error so far, once `part` is in it or the time is up.
    QByteArray log(const QByteArray &part = {})
    {
        const auto until = Clock::now() + 5s;
        do {
            errors += follower.readAllStandardError();
        } while (!errors.contains(part) && Clock::now() < until && follower.waitForReadyRead(50));
        return errors;
    }

    static inline std::unique_ptr<QTemporaryDir> music;
    static inline QString songsMade;
    PseudoTerminal pty;
    QStringList morePorts; // as --port options, after the first
    QTemporaryDir runtime;
    QProcess follower;
    QByteArray expected;
    QByteArray errors;
};

TEST_F(FollowPlayers, Mpd)
{
    MpdServer mpd(music->path());
    ASSERT_TRUE(mpd.start()) << mpd.error().toStdString();
    for (const QByteArray command : {"add 1.ogg", "add 2.ogg", "play 0"})
        ASSERT_EQ(mpd.command(command).value(0), "OK");
    start({"--mpd", QStringLiteral("127.0.0.1:%1").arg(mpd.port()), "--format", "Now: {artist} - {title}"});
    EXPECT_LT(arrives("Now: Mot\x97rhead - Ace of Spades", sinceNow()), 5s) << "at start";

    auto changed = sinceNow();
    ASSERT_EQ(mpd.command("next").value(0), "OK");
    EXPECT_LT(arrives("Now: Beyonc\x82 - Halo Live", changed), 500ms);
    changed = sinceNow();
    ASSERT_EQ(mpd.command("pause 1").value(0), "OK");
    EXPECT_LT(arrives("Radio X", changed), 500ms);

    // mpd goes away and comes back: said once each way.
    mpd.stop();
    ASSERT_TRUE(mpd.start()) << mpd.error().toStdString();
    for (const QByteArray command : {"add 1.ogg", "play 0"})
        ASSERT_EQ(mpd.command(command).value(0), "OK");
    arrives("Now: Mot\x97rhead - Ace of Spades", sinceNow(), 10s);
    nothingElse();
    EXPECT_EQ(log("reached again").count("reached again"), 1) << log().constData();
    EXPECT_EQ(log().count("trying again"), 1) << log().constData();
}

// One mpd feeds three sites; the one behind ser2net goes down for a while and holds up no
// other, and when it is back it gets the latest text, not the ones it missed.
TEST_F(FollowPlayers, MpdOnThreePortsOneOfThemDownForAWhile)
{
    PseudoTerminal third;
    PseudoTerminal far;
    Ser2net site(far.slavePath(), Ser2net::Mode::Rfc2217);
    ASSERT_EQ(site.failure(), QString());
    morePorts = {"--port", site.url(), "--port", third.slavePath()};
    MpdServer mpd(music->path());
    ASSERT_TRUE(mpd.start()) << mpd.error().toStdString();
    for (const QByteArray command : {"add 1.ogg", "add 2.ogg", "play 0"})
        ASSERT_EQ(mpd.command(command).value(0), "OK");
    start({"--mpd", QStringLiteral("127.0.0.1:%1").arg(mpd.port()), "--format", "{artist} - {title}"});
    const QByteArray first = "RTMot\x97rhead - Ace of Spades\r";
    EXPECT_LT(arrives("Mot\x97rhead - Ace of Spades", sinceNow()), 5s);
    for (const PseudoTerminal *other : {&third, &far})
        EXPECT_TRUE(other->waitUntil([&](const QByteArray &r) { return r == first; })) << other->received().constData();

    site.stop();
    auto changed = sinceNow();
    ASSERT_EQ(mpd.command("next").value(0), "OK");
    EXPECT_LT(arrives("Beyonc\x82 - Halo Live", changed), 500ms) << "held up by the site that is down";
    EXPECT_TRUE(third.waitUntil([](const QByteArray &r) { return r.endsWith("RTBeyonc\x82 - Halo Live\r"); }));
    EXPECT_TRUE(log("trying again").contains(site.url().toUtf8())) << log().constData();
    changed = sinceNow();
    ASSERT_EQ(mpd.command("pause 1").value(0), "OK");
    EXPECT_LT(arrives("Radio X", changed), 500ms);
    EXPECT_TRUE(third.waitUntil([](const QByteArray &r) { return r.endsWith("RTRadio X\r"); }));

    ASSERT_TRUE(site.startAgain()) << site.failure().toStdString();
    // Its retry brings the latest text.
    EXPECT_TRUE(far.waitUntil([&](const QByteArray &r) { return r == first + "RTRadio X\r"; }, 15s))
        << far.received().constData();
    nothingElse();
    EXPECT_EQ(third.received(), expected);
}

TEST_F(FollowPlayers, MprisPlayer)
{
    SessionBus bus;
    ASSERT_TRUE(bus.start()) << bus.error().toStdString();
    auto player = std::make_unique<MpvPlayer>(bus);
    ASSERT_TRUE(player->start(song("1.ogg"))) << player->error().toStdString();
    ASSERT_TRUE(player->waitUntilPlaying("Ace of Spades"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
    start({"--mpris", "--prefix", "Now: "}, environment);
    EXPECT_LT(arrives("Now: Mot\x97rhead - Ace of Spades", sinceNow()), 5s) << "at start";

    auto changed = sinceNow();
    ASSERT_TRUE(player->command({"loadfile", song("2.ogg")}));
    EXPECT_LT(arrives("Now: Beyonc\x82 - Halo Live", changed), 1s) << "a line break in the title is a space";
    changed = sinceNow();
    ASSERT_TRUE(player->command({"set_property", "pause", "yes"}));
    EXPECT_LT(arrives("Radio X", changed), 1s);

    // The player goes away and another comes.
    player->quit();
    player = std::make_unique<MpvPlayer>(bus);
    changed = sinceNow();
    ASSERT_TRUE(player->start(song("1.ogg"))) << player->error().toStdString();
    arrives("Now: Mot\x97rhead - Ace of Spades", changed);
    nothingElse();
}

TEST_F(FollowPlayers, IcecastMount)
{
    IcecastServer icecast;
    ASSERT_TRUE(icecast.start()) << icecast.error().toStdString();
    ASSERT_TRUE(icecast.startMp3Source("/live")) << icecast.error().toStdString();
    ASSERT_TRUE(icecast.setSong("/live", "Motörhead - Ace of Spades"));
    ASSERT_TRUE(icecast.waitForStatus("/live", "Ace of Spades"));
    start({"--icecast", icecast.url("/live"), "--poll", "1"});
    EXPECT_LT(arrives("Mot\x97rhead - Ace of Spades", sinceNow()), 5s) << "at start";

    auto changed = sinceNow();
    ASSERT_TRUE(icecast.setSong("/live", "Beyoncé - Halo\nLive"));
    // Icecast shows a title after a moment, the poll reads it within a second.
    EXPECT_LT(arrives("Beyonc\x82 - Halo Live", changed), 3s);
    changed = sinceNow();
    icecast.stopSource("/live");
    EXPECT_LT(arrives("Radio X", changed), 3s);
    nothingElse();
}

TEST_F(FollowPlayers, PlayoutLinesOverUdpAndTcp)
{
    const quint16 port = freeLoopbackPort();
    start({"--listen", QStringLiteral("udp://127.0.0.1:%1").arg(port), "--format", "Now: {text}"});
    QUdpSocket playout;
    // A datagram sent before the follower listens is lost: the first is sent until it arrives.
    auto first = sinceNow();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        playout.writeDatagram("Motörhead - Ace of Spades\n", QHostAddress::LocalHost, port);
        return pty.received().contains('\r');
    }, 5000));
    arrives("Now: Mot\x97rhead - Ace of Spades", first);

    auto changed = sinceNow();
    playout.writeDatagram("Beyoncé - Halo\n", QHostAddress::LocalHost, port);
    EXPECT_LT(arrives("Now: Beyonc\x82 - Halo", changed), 500ms);
    changed = sinceNow();
    playout.writeDatagram("\n", QHostAddress::LocalHost, port);
    EXPECT_LT(arrives("Radio X", changed), 500ms);
    nothingElse();
    follower.terminate();
    ASSERT_TRUE(follower.waitForFinished(5000));

    // TCP: nothing at start, a line when it comes.
    start({"--listen", QStringLiteral("tcp://127.0.0.1:%1").arg(port)});
    QTcpSocket sender;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        sender.abort();
        sender.connectToHost(QHostAddress::LocalHost, port);
        return sender.waitForConnected(100);
    }, 5000));
    changed = sinceNow();
    sender.write("Sigur Ros - Hoppipolla\r\n");
    sender.flush();
    EXPECT_LT(arrives("Sigur Ros - Hoppipolla", changed), 500ms);
}

} // namespace
