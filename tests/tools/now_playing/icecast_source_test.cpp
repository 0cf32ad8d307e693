// The Icecast source against a real icecast2 on loopback, started once for
// these tests and fed by ffmpeg, polled every 100 ms instead of 5 s.

#include "icecast_server.h"
#include "support/hostile_server.h"
#include "source_record.h"
#include "tools/now_playing/icecast_source.h"

#include <gtest/gtest.h>
#include <memory>

using namespace koltar;
using namespace std::chrono_literals;

namespace {

constexpr auto pollEvery = 100ms;

// One icecast2 serves the whole suite. Tests share the mount /live, so each stops its source at
// its end to leave the mount free for the next.
class Icecast : public ::testing::Test
{
protected:
    static void TearDownTestSuite() { server.reset(); }

    void SetUp() override
    {
        if (!server) {
            server = std::make_unique<IcecastServer>();
            ASSERT_TRUE(server->start()) << server->error().toStdString();
        }
    }

    static IcecastSetup setupFor(const QString &mount)
    {
        IcecastSetup setup;
        setup.mount = std::get<IcecastMount>(icecastMount(server->url(mount)));
        setup.pollEvery = pollEvery;
        return setup;
    }

    static inline std::unique_ptr<IcecastServer> server;
};

TEST_F(Icecast, AStreamsOwnTagsAtStartArtistAndTitleApart)
{
    ASSERT_TRUE(server->startOggSource("/ogg", {{}, "Motörhead", "Ace of Spades", {}}))
        << server->error().toStdString();
    // The title must be in the status before the source's first poll, or values[0] could be the
    // stream without it.
    ASSERT_TRUE(server->waitForStatus("/ogg", "\"title\":\"Ace of Spades\""));
    IcecastSource source(setupFor("/ogg"));
    // Made before start(), so that the first value cannot be missed.
    SourceRecord record(source);
    ASSERT_TRUE(source.start());
    ASSERT_TRUE(record.waitForValues(1));
    EXPECT_EQ(record.values[0], playing("Motörhead", "Ace of Spades", {}, "Radio X"));
    server->stopSource("/ogg");
}

TEST_F(Icecast, EachTitleOnceAndIdleWhileTheSourceIsAway)
{
    ASSERT_TRUE(server->startMp3Source("/live")) << server->error().toStdString();
    ASSERT_TRUE(server->setSong("/live", "Sigur Rós - Hoppípolla"));
    // Only ASCII letters are looked for, so the wait does not depend on how the status writes ó
    // and í.
    ASSERT_TRUE(server->waitForStatus("/live", "Hopp"));
    IcecastSource source(setupFor("/live"));
    SourceRecord record(source);
    ASSERT_TRUE(source.start());
    ASSERT_TRUE(record.waitForValues(1));
    // MP3 streams carry one title: artist and title in it.
    EXPECT_EQ(record.values[0], playing({}, "Sigur Rós - Hoppípolla", {}, "Radio X"));

    // Sets a title and expects it as the next value: with one value so far, it waits for the
    // second. A failed ASSERT leaves just the lambda, not the test.
    const auto change = [&](const QString &song, const NowPlaying &expected) {
        const std::size_t before = record.values.size();
        const auto asked = SourceRecord::Clock::now();
        ASSERT_TRUE(server->setSong("/live", song));
        ASSERT_TRUE(record.waitForValues(before + 1)) << song.toStdString();
        EXPECT_EQ(record.values.back(), expected);
        // Icecast takes a moment to show a new title, then one poll at most.
        EXPECT_LT(record.times.back() - asked, 2s);
    };
    change("Beyoncé - Halo\nLive", playing({}, "Beyoncé - Halo Live", {}, "Radio X"));
    change("Motörhead - Ace of Spades", playing({}, "Motörhead - Ace of Spades", {}, "Radio X"));

    server->stopSource("/live");
    // The first title and two changes make three values, so idle is the fourth.
    ASSERT_TRUE(record.waitForValues(4));
    EXPECT_EQ(record.values[3], stopped);
    ASSERT_TRUE(server->startMp3Source("/live"));
    ASSERT_TRUE(server->setSong("/live", "Sigur Rós - Hoppípolla"));
    const NowPlaying back = playing({}, "Sigur Rós - Hoppípolla", {}, "Radio X");
    // Waits for the title and not for a count, as a poll may or may not catch the mount before its
    // title is set.
    ASSERT_TRUE(QTest::qWaitFor([&] { return record.values.back() == back; }, 5000));
    // A mount back with no title yet plays nothing, if it was seen at all.
    for (std::size_t i = 4; i + 1 < record.values.size(); ++i)
        EXPECT_EQ(record.values[i], playing({}, {}, {}, "Radio X"));
    // At most three titles, idle, one untitled value and the title again.
    EXPECT_LE(record.values.size(), 6u);
    // A mount missing from a running server gets no note, unlike a server that is gone.
    EXPECT_TRUE(record.notes.isEmpty()) << record.notes.join('\n').toStdString();
    server->stopSource("/live");
}

// Icecast gives an MP3 mount's letters beyond Latin-1 as character references, and takes a
// title sent without a charset as Latin-1: both reach the air as they were meant.
TEST_F(Icecast, AnMp3MountsTitlesAsTheyWereMeant)
{
    ASSERT_TRUE(server->startMp3Source("/live")) << server->error().toStdString();
    IcecastSource source(setupFor("/live"));
    SourceRecord record(source);
    ASSERT_TRUE(source.start());
    // The first title has letters beyond Latin-1. The second goes out as UTF-8 without saying so:
    // ó is the bytes C3 B3, which Icecast reads as the two letters Ã³, and the source has to join
    // them again.
    const struct {
        QString song;
        bool withCharset;
    } songs[] = {
        {QStringLiteral("\u041a\u0438\u043d\u043e - \u041a\u0443\u043a\u0443\u0448\u043a\u0430"), true},
        {QStringLiteral("Sigur R\u00f3s - Hopp\u00edpolla"), false},
    };
    for (const auto &song : songs) {
        SCOPED_TRACE(song.song.toStdString());
        ASSERT_TRUE(server->setSong("/live", song.song, song.withCharset));
        EXPECT_TRUE(QTest::qWaitFor([&] { return source.latest() == playing({}, song.song, {}, "Radio X"); }, 5000))
            << (source.latest() ? source.latest()->title.toStdString() : "nothing");
    }
    // The Cyrillic title must not add this note, and further polls of the second must not repeat
    // it.
    EXPECT_EQ(record.notes.count("the stream's tags were UTF-8 sent as Latin-1: repaired"), 1)
        << record.notes.join('\n').toStdString();
    server->stopSource("/live");
}

TEST_F(Icecast, AServerThatGoesAwayIsIdleSaidOnceAndReadAgainWhenBack)
{
    ASSERT_TRUE(server->startMp3Source("/live"));
    ASSERT_TRUE(server->setSong("/live", "Song"));
    ASSERT_TRUE(server->waitForStatus("/live", "Song"));
    IcecastSource source(setupFor("/live"));
    SourceRecord record(source);
    ASSERT_TRUE(source.start());
    ASSERT_TRUE(record.waitForValues(1));

    // Also drops the ffmpeg feeding /live, which is why startMp3Source() is called again after the
    // restart.
    server->stop();
    ASSERT_TRUE(record.waitForValues(2));
    EXPECT_EQ(record.values[1], stopped);
    ASSERT_TRUE(record.waitForNotes(1));
    // Polled every 100 ms while icecast2 and its source start again: said once.
    ASSERT_TRUE(server->start()) << server->error().toStdString();
    ASSERT_TRUE(server->startMp3Source("/live"));
    ASSERT_TRUE(server->setSong("/live", "Song again"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return record.values.back().title == "Song again"; }, 5000));
    // One note for the loss and one for the return; an ASSERT, because both are indexed next.
    ASSERT_EQ(record.notes.size(), 2) << record.notes.join('\n').toStdString();
    // The port read here, after the restart, still fits the note from before it, as start() keeps
    // the port.
    EXPECT_TRUE(record.notes[0].contains(QStringLiteral("127.0.0.1:%1/status-json.xsl").arg(server->port())))
        << record.notes[0].toStdString();
    EXPECT_TRUE(record.notes[1].endsWith("read again")) << record.notes[1].toStdString();
    server->stopSource("/live");
}

// A server in Icecast's place that stretches its answer: each request ends within its
// deadline and its limits, said once, and the source is idle.
TEST(IcecastPeer, ThatStretchesItsAnswerIsLeftWithTheReason)
{
    // With no Content-Length, only closing the connection ends this body.
    const QByteArray head = "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n\r\n";
    const struct {
        const char *name;
        // A byte every 20 ms makes some 100 in 2 s, far below 1048576, so the deadline ends that
        // case. The chunk is well formed, 1000 being hexadecimal for the 4096 bytes after it, so
        // the chunking itself is what gets refused. The huge length comes with no body behind it,
        // so the source has to judge by the header.
        HostileServer::Script script;
        const char *reason;
    } cases[] = {
        {"never answers", {}, "no whole answer within 2 s"},
        {"drips its body", {head, "[", 20ms, true}, "no whole answer within 2 s"},
        {"sends a body without end", {head, "[", 0ms, true}, "an answer of more than 1048576 bytes"},
        {"sends headers without end", {"HTTP/1.0 200 OK\r\n", "X-A: b\r\n", 0ms, true}, "headers of more than 16384 bytes"},
        {"sends a chunked body without end",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", "1000\r\n" + QByteArray(4096, '[') + "\r\n", 0ms, true},
         "a chunked answer to HTTP/1.0"},
        {"announces a huge body", {"HTTP/1.0 200 OK\r\nContent-Length: 99999999999\r\n\r\n", {}, 0ms, true},
         "an answer of more than 1048576 bytes"},
        {"closes in the middle", {"HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n{", {}, 0ms, true, true},
         "in the middle of its answer"},
        {"answers no HTTP", {"SSH-2.0-OpenSSH\r\n\r\n", {}, 0ms, true}, "no HTTP answer"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        HostileServer server(c.script);
        IcecastSetup setup;
        setup.mount = std::get<IcecastMount>(icecastMount(QStringLiteral("http://%1/live").arg(server.address())));
        // No second poll falls into the test, so what is recorded comes from the first request.
        setup.pollEvery = 60s;
        setup.requestDeadline = 2s;
        IcecastSource source(setup);
        SourceRecord record(source);
        const auto start = SourceRecord::Clock::now();
        ASSERT_TRUE(source.start());
        // This wait is longer than the 4 s allowed below, so a late end shows as a failed time and
        // not as a missing note.
        ASSERT_TRUE(record.waitForNotes(1, 10s));
        EXPECT_LT(SourceRecord::Clock::now() - start, 4s);
        EXPECT_TRUE(record.notes[0].contains(c.reason)) << record.notes[0].toStdString();
        // Idle is reported as a value even though nothing played before it.
        ASSERT_TRUE(record.waitForValues(1));
        EXPECT_EQ(record.values[0], stopped);
    }
}

} // namespace
