// How often the follower sends RT: no more often than the least interval, with the
// latest text winning; again after the refresh time; and again once the line is
// back after a failure, for an encoder that restarted blank.

#include "follower_fixture.h"
#include "commands/command_texts.h"
#include "platform/file_descriptor.h"

#include <QSignalSpy>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace koltar;
using namespace std::chrono_literals;

namespace {

using FollowerPace = FollowerFixture;

TEST_F(FollowerPace, ChangesWithinTheLeastIntervalSendTheFirstAndTheLastOnly)
{
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    const FileDescriptor input(ends[0]);
    const FileDescriptor player(ends[1]);
    constexpr auto least = 1000ms;
    FollowOptions follow = following("-");
    follow.minInterval = least;
    FollowSetup quick = setup(follow);
    quick.standardInput = input.get();
    Follower follower(quick);
    QSignalSpy reported(&follower, &Follower::cycleReported);
    ASSERT_TRUE(follower.start());

    // Ten skips, each line read on its own, as a player prints them.
    for (int song = 1; song <= 10; ++song) {
        const QByteArray line = "Song " + QByteArray::number(song) + "\n";
        ASSERT_EQ(::write(player.get(), line.constData(), line.size()), line.size());
        ASSERT_TRUE(QTest::qWaitFor([&] {
            int unread = -1;
            return ::ioctl(input.get(), FIONREAD, &unread) == 0 && unread == 0;
        }));
    }
    ASSERT_TRUE(arrives("RTSong 1\rRTSong 10\r")) << pty.received().constData();
    ASSERT_TRUE(QTest::qWaitFor([&] { return reported.size() == 2; }));
    const auto openings = pty.openings();
    ASSERT_EQ(openings.size(), 2u);
    // Timers may fire 5% early.
    EXPECT_GE(openings[1].opened - openings[0].opened, least * 95 / 100);
}

TEST_F(FollowerPace, TheCurrentRadiotextGoesAgainAfterTheRefreshTime)
{
    const QString nowPlaying = dir.filePath("now-playing.txt");
    write(nowPlaying, "Song");
    constexpr auto refresh = 250ms;
    FollowOptions follow = following(nowPlaying);
    follow.refresh = refresh;
    Follower follower(setup(follow));
    ASSERT_TRUE(follower.start());
    ASSERT_TRUE(arrives("RTSong\rRTSong\rRTSong\r")) << pty.received().constData();
    const auto openings = pty.openings();
    ASSERT_EQ(openings.size(), 3u);
    for (std::size_t i = 1; i < openings.size(); ++i)
        EXPECT_GE(openings[i].opened - openings[i - 1].opened, refresh * 95 / 100) << "refresh " << i;
}

TEST_F(FollowerPace, NothingPlayingWithoutAnIdleTextLeavesTheRadiotextAndStopsItsRefresh)
{
    const QString nowPlaying = dir.filePath("now-playing.txt");
    write(nowPlaying, "Song");
    constexpr auto refresh = 200ms;
    FollowOptions follow = following(nowPlaying);
    follow.refresh = refresh;
    Follower follower(setup(follow));
    QSignalSpy reported(&follower, &Follower::cycleReported);
    ASSERT_TRUE(follower.start());
    ASSERT_TRUE(arrives("RTSong\r"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reported.size() == 1; }));
    write(nowPlaying, "");
    // The stopped player's title does not come again: waited for, three refresh times at most.
    EXPECT_FALSE(QTest::qWaitFor([&] { return pty.received().count("RTSong\r") > 1; },
                                 static_cast<int>((refresh * 3).count())))
        << "the old title was refreshed";
    write(nowPlaying, "Next");
    ASSERT_TRUE(QTest::qWaitFor([&] { return pty.received().contains("RTNext\r"); }));
    EXPECT_EQ(pty.received().left(pty.received().indexOf("RTNext")), "RTSong\r") << "the old title was refreshed";
}

TEST_F(FollowerPace, TheFirstSendThroughAfterAFailureBringsTheCurrentRadiotextBack)
{
    const QString nowPlaying = dir.filePath("now-playing.txt");
    write(nowPlaying, "Song");
    const QString port = dir.filePath("port");
    ASSERT_TRUE(QFile::link(pty.slavePath(), port));
    auto now = std::make_shared<QDateTime>(QDate(2026, 5, 1), QTime(12, 0));
    HandMinutes *minutes = nullptr;
    FollowOptions follow = following(nowPlaying);
    follow.clock = true;
    FollowSetup quick = setup(follow);
    quick.device = port;
    quick.clock = [now] { return *now; };
    quick.minutes = handMinutes(minutes);
    Follower follower(quick);
    QSignalSpy reported(&follower, &Follower::cycleReported);
    ASSERT_TRUE(follower.start());
    ASSERT_TRUE(arrives("RTSong\r"));
    minutes->tick();
    ASSERT_TRUE(arrives("RTSong\r" + tiCommand(*now)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reported.size() == 2; }));

    // The encoder is switched off: the next minute does not go through.
    ASSERT_TRUE(QFile::remove(port));
    *now = now->addSecs(60);
    minutes->tick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return reported.size() == 3; }));
    EXPECT_EQ(reported.at(2), (QVariantList {tiCommand(*now), false}));

    // It is back, blank: the minute after brings the RT along.
    PseudoTerminal restarted;
    ASSERT_TRUE(QFile::link(restarted.slavePath(), port));
    *now = now->addSecs(60);
    minutes->tick();
    EXPECT_TRUE(QTest::qWaitFor([&] { return restarted.received() == tiCommand(*now) + "RTSong\r"; }))
        << restarted.received().constData();
}

} // namespace
