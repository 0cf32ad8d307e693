// The follower's now-playing file: its folder may be missing or removed, it may be
// a link, a FIFO, a device or far too long, and a writer may never pause; the
// follower never goes deaf and never waits on it.

#include "follower_fixture.h"

#include <QDir>
#include <QSignalSpy>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace koltar;
using namespace std::chrono_literals;

namespace {

using FollowerFile = FollowerFixture;

TEST_F(FollowerFile, TheLogQuotesTheTextSoThatItReadsBackAsItWas)
{
    const QString nowPlaying = dir.filePath("now-playing.txt");
    write(nowPlaying, R"(He said "hi" \ bye)");
    Follower follower(setup(following(nowPlaying)));
    ASSERT_TRUE(follower.start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !logLines.isEmpty(); }, 5000));
    EXPECT_TRUE(logLines[0].contains(R"( RT "He said \"hi\" \\ bye" sent)")) << logLines[0].constData();
}

TEST_F(FollowerFile, AFolderMissingAtStartOrRemovedIsWaitedForAndWatchedAgain)
{
    const QString top = dir.filePath("playout");
    const QString folder = top + "/now";
    const QString nowPlaying = folder + "/now-playing.txt";
    FollowOptions follow = following(nowPlaying);
    follow.idle = "Idle";
    Follower follower(setup(follow));
    ASSERT_TRUE(follower.start()) << notes.join('\n').toStdString();
    ASSERT_TRUE(arrives("RTIdle\r"));
    EXPECT_EQ(notesContaining("\"" + folder + "\" does not exist"), 1) << notes.join('\n').toStdString();

    QByteArray expected = "RTIdle\r";
    const auto step = [&](const char *what, const std::function<void()> &change, const QByteArray &sent) {
        change();
        expected += sent;
        EXPECT_TRUE(arrives(expected)) << what << ": " << pty.received().constData();
    };
    step("folder created with the file", [&] {
        ASSERT_TRUE(QDir().mkpath(folder));
        write(nowPlaying, "One");
    }, "RTOne\r");
    step("written in place", [&] { write(nowPlaying, "Two"); }, "RTTwo\r");
    step("folders removed", [&] { ASSERT_TRUE(QDir(top).removeRecursively()); }, "RTIdle\r");
    step("created again", [&] {
        ASSERT_TRUE(QDir().mkpath(folder));
        write(nowPlaying, "Three");
    }, "RTThree\r");
    step("written in place again", [&] { write(nowPlaying, "Four"); }, "RTFour\r");
    step("folder renamed away", [&] { ASSERT_TRUE(QDir().rename(folder, top + "/old")); }, "RTIdle\r");
    step("folder renamed back", [&] { ASSERT_TRUE(QDir().rename(top + "/old", folder)); }, "RTFour\r");
    step("and written in place", [&] { write(nowPlaying, "Five"); }, "RTFive\r");
    EXPECT_EQ(notesContaining("\"" + folder + "\" is there again"), 3) << notes.join('\n').toStdString();
}

TEST_F(FollowerFile, ALinkIsFollowedToItsTargetAndToEachNewOne)
{
    ASSERT_TRUE(QDir().mkpath(dir.filePath("link")));
    ASSERT_TRUE(QDir().mkpath(dir.filePath("a")));
    ASSERT_TRUE(QDir().mkpath(dir.filePath("b")));
    const QString link = dir.filePath("link/now-playing.txt");
    const QString first = dir.filePath("a/song.txt");
    const QString second = dir.filePath("b/song.txt");
    write(first, "A1");
    write(second, "B1");
    ASSERT_TRUE(QFile::link(first, link));

    Follower follower(setup(following(link)));
    ASSERT_TRUE(follower.start());
    QByteArray expected = "RTA1\r";
    ASSERT_TRUE(arrives(expected));
    const auto step = [&](const char *what, const std::function<void()> &change, const QByteArray &sent) {
        change();
        expected += sent;
        EXPECT_TRUE(arrives(expected)) << what << ": " << pty.received().constData();
    };
    step("target written", [&] { write(first, "A2"); }, "RTA2\r");
    step("link pointed elsewhere, as ln -sf does", [&] {
        ASSERT_TRUE(QFile::link(second, dir.filePath("link/next")));
        ASSERT_EQ(std::rename(QFile::encodeName(dir.filePath("link/next")).constData(),
                              QFile::encodeName(link).constData()), 0);
    }, "RTB1\r");
    step("new target written", [&] { write(second, "B2"); }, "RTB2\r");
    step("a relative link through a second link", [&] {
        ASSERT_TRUE(QFile::link("../a/song.txt", dir.filePath("b/hop")));
        ASSERT_TRUE(QFile::remove(link));
        ASSERT_TRUE(QFile::link(dir.filePath("b/hop"), link));
    }, "RTA2\r");
    step("its target written", [&] { write(first, "A3"); }, "RTA3\r");
}

// What stands at the path instead of a regular file, or a file far longer than a radiotext.
struct OddFileCase {
    const char *name;
    std::function<void(const QString &path)> make;
    const char *noted;
    // What becomes of it: a regular file again, or a song written into it.
    std::function<void(const QString &path)> change;
};

void PrintTo(const OddFileCase &c, std::ostream *os) { *os << c.name; }

void replaceByRegularFile(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        ASSERT_TRUE(QDir(path).removeRecursively());
    else
        ASSERT_TRUE(QFile::remove(path));
    write(path, "Song");
}

class OddFile : public FollowerFixture, public ::testing::WithParamInterface<OddFileCase> {};

TEST_P(OddFile, IsNotedOnceAndNeverWaitedOn)
{
    const OddFileCase &c = GetParam();
    const QString nowPlaying = dir.filePath("now-playing.txt");
    c.make(nowPlaying);
    FollowOptions follow = following(nowPlaying);
    follow.idle = "Idle";
    follow.clock = true;
    FollowSetup quick = setup(follow);
    HandMinutes *minutes = nullptr;
    quick.minutes = handMinutes(minutes);
    Follower follower(quick);
    // Never waits on what it reads: start returns, and a minute's clock goes out as well.
    ASSERT_TRUE(follower.start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return pty.received() == "RTIdle\r"; }, 5000)) << pty.received().constData();
    minutes->tick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pty.received().startsWith("RTIdle\rTI"); }, 5000))
        << pty.received().constData();
    EXPECT_EQ(notesContaining(c.noted), 1) << notes.join('\n').toStdString();

    c.change(nowPlaying);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pty.received().endsWith("RTSong\r"); }, 5000))
        << pty.received().constData();
    EXPECT_EQ(notesContaining(c.noted), 1) << notes.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, OddFile,
    ::testing::Values(
        OddFileCase {"fifo", [](const QString &path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); },
                     "is a FIFO, not a regular file: read as missing", replaceByRegularFile},
        OddFileCase {"link_to_dev_zero", [](const QString &path) { ASSERT_TRUE(QFile::link("/dev/zero", path)); },
                     "is a character device, not a regular file", replaceByRegularFile},
        OddFileCase {"folder", [](const QString &path) { ASSERT_TRUE(QDir().mkpath(path)); },
                     "is a folder, not a regular file", replaceByRegularFile},
        // Zero bytes are control characters: the text reads as empty.
        OddFileCase {"sparse_file_of_a_gigabyte",
                     [](const QString &path) {
                         QFile file(path);
                         ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                         ASSERT_TRUE(file.resize(qint64(1) << 30));
                     },
                     "holds more than 64 KiB: the rest was ignored",
                     [](const QString &path) {
                         QFile file(path);
                         ASSERT_TRUE(file.open(QIODevice::ReadWrite));
                         file.write("Song\n");
                     }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(FollowerFile, AWriterThatNeverPausesIsSentWithinTheLongestWait)
{
    const QString nowPlaying = dir.filePath("now-playing.txt");
    write(nowPlaying, "Start");
    SourceContext slow = quickSources();
    slow.settling = {.quiet = 150ms, .atMost = 600ms};
    FollowSetup quick = setup(following(nowPlaying), slow);
    Follower follower(quick);
    QSignalSpy reported(&follower, &Follower::cycleReported);
    ASSERT_TRUE(follower.start());
    ASSERT_TRUE(reported.wait(5000));

    // A write every 20 ms, never the quiet the settling time waits for, for 4 s at most.
    int writes = 0;
    QTimer writer;
    writer.setInterval(20);
    QObject::connect(&writer, &QTimer::timeout, [&] {
        write(nowPlaying, "Song " + QByteArray::number(++writes));
        if (writes == 200)
            writer.stop();
    });
    writer.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return reported.size() == 2; }, 10000));
    EXPECT_TRUE(writer.isActive()) << "sent only when the writer paused, after " << writes << " writes";
    EXPECT_TRUE(reported.at(1).at(0).toByteArray().startsWith("RTSong ")) << reported.at(1).at(0).toByteArray().constData();
}

} // namespace
