// The follower's pacing against a real port: the current RT again once the line is back
// after a failure, for an encoder that restarted blank.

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
    quick.ports = {{port}};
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
