// The mpd source against a real mpd on loopback, started once for these
// tests: songs with accents, a line break in a tag and no tags at all.

#include "mpd_server.h"
#include "support/hostile_server.h"
#include "support/own_time.h"
#include "songs.h"
#include "source_record.h"
#include "tools/now_playing/mpd_source.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

using namespace koltar;
using namespace std::chrono_literals;

namespace {

class Mpd : public ::testing::Test
{
protected:
    static void TearDownTestSuite()
    {
        server.reset();
        music.reset();
    }

    void SetUp() override
    {
        if (!server) {
            music = std::make_unique<QTemporaryDir>();
            const QString made = makeSongs(music->path(), {
                {"1.ogg", "Motörhead", "Ace of Spades", "Ace of Spades"},
                {"2.ogg", "Sigur Rós", "Hoppípolla", {}},
                {"3.ogg", "Beyoncé", "Halo\nLive", {}},
                {"4 Untagged Song.ogg", {}, {}, {}},
            });
            ASSERT_EQ(made, QString());
            server = std::make_unique<MpdServer>(music->path());
            ASSERT_TRUE(server->start()) << server->error().toStdString();
        }
        ASSERT_EQ(server->command("clear").value(0), "OK") << "mpd is not serving";
        addSongs();
    }

    static void addSongs()
    {
        for (const char *file : {"1.ogg", "2.ogg", "3.ogg", "4 Untagged Song.ogg"})
            ASSERT_EQ(server->command(QByteArray("add \"") + file + '"').value(0), "OK") << file;
    }

    MpdSetup setup(const QString &password = {}) const
    {
        MpdSetup setup;
        setup.address = {QStringLiteral("127.0.0.1"), server->port(), password};
        setup.firstPause = 20ms;
        setup.longestPause = 160ms;
        return setup;
    }

    static inline std::unique_ptr<QTemporaryDir> music;
    static inline std::unique_ptr<MpdServer> server;
};

TEST_F(Mpd, FirstSongAtStartThenEachChangeOnceAndIdleWhenStoppedOrPaused)
{
    ASSERT_EQ(server->command("play 0").value(0), "OK");
    MpdSource source(setup());
    SourceRecord record(source);
    ASSERT_TRUE(source.start());
    ASSERT_TRUE(record.waitForValues(1));
    EXPECT_EQ(record.values[0], playing("Motörhead", "Ace of Spades", "Ace of Spades"));

    const struct {
        QByteArray command;
        NowPlaying expected;
    } steps[] = {
        {"next", playing("Sigur Rós", "Hoppípolla")},
        {"next", playing("Beyoncé", "Halo Live")},
        {"next", playing({}, "4 Untagged Song")}, // by its file name, as mpc shows it
        {"pause 1", stopped},
        {"pause 0", playing({}, "4 Untagged Song")},
        {"stop", stopped},
        {"play 1", playing("Sigur Rós", "Hoppípolla")},
    };
    for (const auto &step : steps) {
        const std::size_t before = record.values.size();
        // This process's time on its own account: a loaded machine slows it.
        OwnTime asked;
        ASSERT_EQ(server->command(step.command).value(0), "OK");
        ASSERT_TRUE(record.waitForValues(before + 1)) << step.command.constData();
        EXPECT_EQ(record.values.back(), step.expected) << step.command.constData();
        asked.look();
        EXPECT_LT(asked.ownUntil(record.times.back()), 500ms) << step.command.constData();
    }
    // A seek is a "player" event too, but no change.
    ASSERT_EQ(server->command("seekcur 10").value(0), "OK");
    ASSERT_EQ(server->command("pause 1").value(0), "OK");
    ASSERT_TRUE(record.waitForValues(std::size(steps) + 2));
    EXPECT_EQ(record.values.back(), stopped) << "the seek sent nothing of its own";
    EXPECT_EQ(record.values.size(), std::size(steps) + 2);
    EXPECT_TRUE(record.notes.isEmpty()) << record.notes.join('\n').toStdString();
}

TEST_F(Mpd, AStoppedPlayerAtStartIsIdle)
{
    ASSERT_EQ(server->command("stop").value(0), "OK");
    MpdSource source(setup());
    SourceRecord record(source);
    ASSERT_TRUE(source.start());
    ASSERT_TRUE(record.waitForValues(1));
    EXPECT_EQ(record.values[0], stopped);
}

TEST_F(Mpd, ThePasswordIsGivenAndAWrongOneIsSaid)
{
    ASSERT_EQ(server->command("play 1").value(0), "OK");
    MpdSource right(setup("sésame"));
    SourceRecord rightRecord(right);
    right.start();
    ASSERT_TRUE(rightRecord.waitForValues(1));
    EXPECT_EQ(rightRecord.values[0], playing("Sigur Rós", "Hoppípolla"));

    MpdSource wrong(setup("sesame"));
    SourceRecord wrongRecord(wrong);
    wrong.start();
    ASSERT_TRUE(wrongRecord.waitForNotes(1));
    EXPECT_TRUE(wrongRecord.notes[0].contains("refused the password")) << wrongRecord.notes[0].toStdString();
    ASSERT_TRUE(wrongRecord.waitForValues(1));
    EXPECT_EQ(wrongRecord.values[0], stopped);
}

TEST_F(Mpd, AnMpdThatGoesAwayIsIdleSaidOnceAndFollowedAgainWhenBack)
{
    ASSERT_EQ(server->command("play 0").value(0), "OK");
    MpdSource source(setup());
    SourceRecord record(source);
    source.start();
    ASSERT_TRUE(record.waitForValues(1));

    server->stop();
    ASSERT_TRUE(record.waitForValues(2));
    EXPECT_EQ(record.values[1], stopped);
    // Tried again meanwhile, every 20 ms and more, while mpd starts up again.
    ASSERT_TRUE(server->start()) << server->error().toStdString();
    ASSERT_TRUE(record.waitForNotes(2));
    addSongs();
    ASSERT_EQ(server->command("play 2").value(0), "OK");
    ASSERT_TRUE(record.waitForValues(3));
    EXPECT_EQ(record.values[2], playing("Beyoncé", "Halo Live"));
    ASSERT_EQ(record.notes.size(), 2) << record.notes.join('\n').toStdString();
    EXPECT_TRUE(record.notes[0].contains(QStringLiteral("127.0.0.1:%1").arg(server->port())));
    EXPECT_TRUE(record.notes[0].contains("trying again")) << record.notes[0].toStdString();
    EXPECT_TRUE(record.notes[1].contains("reached again")) << record.notes[1].toStdString();
}

// The players' tests fail, never skip, when a program is not installed: the
// failure names the package.
TEST(OutsideProgram, NotInstalledIsAnErrorNamingItsPackage)
{
    OutsideProgram missing("koltar-no-such-program", "koltar-no-such-package");
    EXPECT_FALSE(missing.start({}));
    EXPECT_TRUE(missing.error().contains("apt-get install koltar-no-such-package")) << missing.error().toStdString();
    EXPECT_TRUE(runToEnd("koltar-no-such-program", "koltar-no-such-package", {}).contains("koltar-no-such-package"));
}

// Something that takes connections and closes them at once: each try of the
// source shows, and the pauses between them grow to the longest and stay there.
TEST(MpdSourceRetries, PausesGrowFromTheFirstToTheLongest)
{
    QTcpServer closer;
    ASSERT_TRUE(closer.listen(QHostAddress::LocalHost));
    std::vector<SourceRecord::Clock::time_point> tries;
    QObject::connect(&closer, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *connection = closer.nextPendingConnection()) {
            tries.push_back(SourceRecord::Clock::now());
            connection->close();
            connection->deleteLater();
        }
    });
    MpdSetup setup;
    setup.address = {QStringLiteral("127.0.0.1"), closer.serverPort(), {}};
    setup.firstPause = 20ms;
    setup.longestPause = 80ms;
    MpdSource source(setup);
    SourceRecord record(source);
    source.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tries.size() >= 6; }, 5000));
    const std::chrono::milliseconds expected[] = {20ms, 40ms, 80ms, 80ms, 80ms};
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const auto pause = tries[i + 1] - tries[i];
        // Timers may fire 5% early; a loaded machine makes them late, not this late.
        EXPECT_GE(pause, expected[i] * 95 / 100) << "pause " << i;
        EXPECT_LT(pause, expected[i] + 150ms) << "pause " << i;
    }
    EXPECT_EQ(record.notes.size(), 1) << "said once: " << record.notes.join('\n').toStdString();
}

// mpd's place taken by a server that breaks the protocol: each is left within the answer's
// deadline or at once, with the reason said once, and is not tried again in a hurry.
TEST(MpdPeer, ThatBreaksTheProtocolIsLeftWithTheReason)
{
    const QByteArray greeting = "OK MPD 0.23.5\n";
    const struct {
        const char *name;
        HostileServer::Script script;
        const char *reason;
    } cases[] = {
        {"never greets", {}, "no answer within 0.3 s"},
        {"greets and never answers", {greeting, {}, 0ms, true}, "no answer within 0.3 s"},
        {"drips a line", {greeting, "f", 20ms, true}, "no answer within 0.3 s"},
        {"floods OK and reads nothing", {greeting, "OK\n", 0ms, false}, "mpd does not read what is sent"},
        {"sends a line without end", {greeting, QByteArray(1024, 'x'), 0ms, true}, "a line of more than"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        HostileServer server(c.script);
        MpdSetup setup;
        setup.address = {QStringLiteral("127.0.0.1"), server.port(), {}};
        setup.answerDeadline = 300ms;
        setup.firstPause = 60s;
        MpdSource source(setup);
        SourceRecord record(source);
        const auto start = SourceRecord::Clock::now();
        source.start();
        ASSERT_TRUE(record.waitForNotes(1, 10s));
        EXPECT_LT(SourceRecord::Clock::now() - start, 3s);
        EXPECT_TRUE(record.notes[0].contains(c.reason)) << record.notes[0].toStdString();
        ASSERT_TRUE(record.waitForValues(1));
        EXPECT_EQ(record.values.back(), stopped);
        EXPECT_EQ(server.connections(), 1);
    }
}

// An mpd that floods "OK" and reads nothing answers at each try and is lost again at once: the
// loss and the first answer are said, then the losses summed up at most once a summary's time.
TEST(MpdPeer, ThatAnswersAndIsLostAgainAtEachTryIsSummedUp)
{
    HostileServer server({"OK MPD 0.23.5\n", "OK\n", 0ms, false});
    MpdSetup setup;
    setup.address = {QStringLiteral("127.0.0.1"), server.port(), {}};
    setup.firstPause = 20ms;
    setup.longestPause = 40ms;
    setup.summaryEvery = 300ms;
    setup.wellFor = 60s;
    MpdSource source(setup);
    SourceRecord record(source);
    const auto start = SourceRecord::Clock::now();
    source.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.connections() >= 6 && record.notes.size() >= 3; }, 30000))
        << server.connections() << " tries: " << record.notes.join('\n').toStdString();
    const auto elapsed = SourceRecord::Clock::now() - start;

    EXPECT_TRUE(record.notes[0].contains("mpd does not read what is sent; trying again")) << record.notes[0].toStdString();
    EXPECT_TRUE(record.notes[1].endsWith(" reached again")) << record.notes[1].toStdString();
    EXPECT_TRUE(record.notes[2].contains(" answered and was lost again ")) << record.notes[2].toStdString();
    EXPECT_TRUE(record.notes[2].contains("(last: mpd does not read what is sent)")) << record.notes[2].toStdString();
    EXPECT_EQ(record.notes.filter("reached again").size(), 1) << record.notes.join('\n').toStdString();
    // Timers may fire 5% early, and come late on a busy machine: no more summaries than their
    // time allows.
    EXPECT_LE(record.notes.size(), 2 + elapsed / (setup.summaryEvery * 95 / 100)) << record.notes.join('\n').toStdString();
}

// An mpd that answers, then closes, twice over, then stays: the first loss and the first
// answer are said, and once it has stayed, the losses in between.
TEST(MpdPeer, ThatComesAndGoesIsSummedUpOnceItStayed)
{
    QTcpServer flapping;
    ASSERT_TRUE(flapping.listen(QHostAddress::LocalHost));
    int connections = 0;
    QObject::connect(&flapping, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *connection = flapping.nextPendingConnection()) {
            const bool closes = ++connections <= 3;
            connection->write("OK MPD 0.23.5\n");
            QObject::connect(connection, &QTcpSocket::readyRead, connection, [connection, closes] {
                if (!connection->readAll().contains("command_list_end"))
                    return; // "idle", never answered
                connection->write("file: a.ogg\nArtist: A\nTitle: T\nlist_OK\nstate: play\nOK\n");
                if (closes)
                    connection->disconnectFromHost();
            });
            QObject::connect(connection, &QTcpSocket::disconnected, connection, &QObject::deleteLater);
        }
    });
    MpdSetup setup;
    setup.address = {QStringLiteral("127.0.0.1"), flapping.serverPort(), {}};
    setup.firstPause = 20ms;
    setup.longestPause = 40ms;
    setup.wellFor = 300ms;
    MpdSource source(setup);
    SourceRecord record(source);
    source.start();
    ASSERT_TRUE(record.waitForNotes(3, 10s)) << record.notes.join('\n').toStdString();

    EXPECT_EQ(connections, 4);
    const QString where = QStringLiteral("mpd at 127.0.0.1:%1").arg(flapping.serverPort());
    EXPECT_TRUE(record.notes[0].startsWith(where + ": The remote host closed the connection; trying again"))
        << record.notes[0].toStdString();
    EXPECT_EQ(record.notes[1].toStdString(), (where + " reached again").toStdString());
    EXPECT_EQ(record.notes[2].toStdString(),
              (where + " has stayed, after it was lost again 2 times (last: The remote host closed the connection)")
                  .toStdString());
    ASSERT_FALSE(record.values.empty());
    EXPECT_EQ(record.values.back(), playing("A", "T"));
}

// A wrong password is said once, however often mpd greets before refusing it, and the pauses
// grow as for an mpd that is not there.
TEST(MpdPeer, ARefusedPasswordIsSaidOnceAndTriedLessAndLessOften)
{
    HostileServer server({"OK MPD 0.23.5\nACK [3@0] {password} incorrect password\n", {}, 0ms, true});
    MpdSetup setup;
    setup.address = {QStringLiteral("127.0.0.1"), server.port(), QStringLiteral("wrong")};
    setup.firstPause = 20ms;
    setup.longestPause = 80ms;
    MpdSource source(setup);
    SourceRecord record(source);
    source.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.connections() >= 5; }, 5000));
    ASSERT_EQ(record.notes.size(), 1) << record.notes.join('\n').toStdString();
    EXPECT_TRUE(record.notes[0].contains("refused the password")) << record.notes[0].toStdString();
}

} // namespace
