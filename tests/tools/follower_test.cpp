// The follower inside the test, with its waits shortened and its clock and
// minutes in the test's hands; the real minute timer against the real clock.

#include "commands/command_texts.h"
#include "support/pseudo_terminal.h"
#include "support/silent_port.h"
#include "tools/koltar_send/follower.h"
#include "tools/koltar_send/minute_timer.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <ctime>
#include <gtest/gtest.h>
#include <memory>

using namespace koltar;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

void write(const QString &path, const QByteArray &text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// Runs the event loop until the pseudo-terminal has received exactly `all`.
bool arrives(const PseudoTerminal &pty, const QByteArray &all)
{
    return QTest::qWaitFor([&] { return pty.received() == all; }, 5000);
}

TEST(Follower, APortThatVanishesIsTriedAgainAfterTheRetryIntervalUntilItIsBack)
{
    QTemporaryDir dir;
    const QString link = dir.filePath("port");
    const QString nowPlaying = dir.filePath("now-playing.txt");
    auto pty = std::make_unique<PseudoTerminal>();
    ASSERT_TRUE(QFile::link(pty->slavePath(), link));
    write(nowPlaying, "One");

    constexpr auto retry = 300ms;
    FollowOptions follow;
    follow.radiotextSource = nowPlaying;
    Follower follower({.ports = {link},
                       .follow = follow,
                       .settlingTime = 10ms,
                       .retryEvery = retry});
    QSignalSpy reported(&follower, &Follower::cycleReported);
    ASSERT_TRUE(follower.start());
    ASSERT_TRUE(arrives(*pty, "RTOne\r"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reported.size() == 1; }));

    pty.reset(); // the adapter is unplugged
    reported.clear();
    write(nowPlaying, "Two");
    ASSERT_TRUE(reported.wait(5000));
    EXPECT_EQ(reported.takeFirst(), (QVariantList {link, QByteArray("RTTwo\r"), false}));
    const auto failedAt = Clock::now();

    pty = std::make_unique<PseudoTerminal>(); // and plugged in again
    ASSERT_TRUE(QFile::remove(link));
    ASSERT_TRUE(QFile::link(pty->slavePath(), link));
    ASSERT_TRUE(arrives(*pty, "RTTwo\r")) << "the latest text goes through: " << pty->received().constData();
    // Timers may fire 5% early.
    EXPECT_GE(Clock::now() - failedAt, retry * 95 / 100) << "tried again before its time";
    EXPECT_EQ(reported.size(), 1) << "one try after the failure";
}

// A minute source the test ticks by hand.
class HandMinutes : public MinuteSource
{
public:
    void tick() { emit newMinute(); }
};

TEST(Follower, TheClockGoesOutAtStartAndAtEveryNewMinuteOnce)
{
    PseudoTerminal pty;
    auto now = std::make_shared<QDateTime>(QDate(2026, 12, 31), QTime(23, 59, 40));
    HandMinutes *minutes = nullptr;
    FollowOptions follow;
    follow.clock = true;
    Follower follower({.ports = {pty.slavePath()},
                       .follow = follow,
                       .clock = [now] { return *now; },
                       .minutes = [&minutes] {
                           auto source = std::make_unique<HandMinutes>();
                           minutes = source.get();
                           return source;
                       }});
    ASSERT_TRUE(follower.start());
    const QByteArray atStart = tiCommand(*now);
    ASSERT_TRUE(arrives(pty, atStart));
    ASSERT_NE(minutes, nullptr);

    *now = QDateTime(QDate(2027, 1, 1), QTime(0, 0, 0, 3));
    minutes->tick();
    const QByteArray newYear = tiCommand(*now);
    EXPECT_NE(newYear, atStart);
    ASSERT_TRUE(arrives(pty, atStart + newYear)) << pty.received().constData();
}

// Two encoders, one of which goes away: the other gets every change at once, and the one that
// was gone gets the latest text once it answers again, after its own retry interval, and
// nothing twice.
TEST(FollowerPorts, EachPortKeepsWhatIsPendingForItAndGetsTheLatestWhenItIsBack)
{
    QTemporaryDir dir;
    const QString link = dir.filePath("north");
    const QString nowPlaying = dir.filePath("now-playing.txt");
    auto north = std::make_unique<PseudoTerminal>();
    PseudoTerminal south;
    ASSERT_TRUE(QFile::link(north->slavePath(), link));
    write(nowPlaying, "One");

    constexpr auto retry = 300ms;
    FollowOptions follow;
    follow.radiotextSource = nowPlaying;
    Follower follower({.ports = {link, south.slavePath()}, .follow = follow, .settlingTime = 10ms, .retryEvery = retry});
    QSignalSpy reported(&follower, &Follower::cycleReported);
    ASSERT_TRUE(follower.start());
    ASSERT_TRUE(arrives(*north, "RTOne\r"));
    ASSERT_TRUE(arrives(south, "RTOne\r"));

    north.reset(); // the northern site's link goes down
    write(nowPlaying, "Two");
    ASSERT_TRUE(arrives(south, "RTOne\rRTTwo\r"));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return std::any_of(reported.begin(), reported.end(),
                           [&](const QVariantList &cycle) { return cycle == QVariantList {link, QByteArray("RTTwo\r"), false}; });
    }));
    write(nowPlaying, "Three");
    ASSERT_TRUE(arrives(south, "RTOne\rRTTwo\rRTThree\r"));
    const auto southDone = Clock::now();

    north = std::make_unique<PseudoTerminal>(); // and up again
    ASSERT_TRUE(QFile::remove(link));
    ASSERT_TRUE(QFile::link(north->slavePath(), link));
    ASSERT_TRUE(arrives(*north, "RTThree\r")) << "only the latest text: " << north->received().constData();
    EXPECT_LT(Clock::now() - southDone, retry * 3) << "tried again at its interval";
    QTest::qWait(2 * retry.count());
    EXPECT_EQ(north->received(), "RTThree\r") << "sent again once through";
    EXPECT_EQ(south.received(), "RTOne\rRTTwo\rRTThree\r") << "the southern site got nothing twice";
}

// A site that does not answer holds back no other: its connection waits for its deadline on
// its own, and each port's result has its own line.
TEST(FollowerPorts, ASiteThatDoesNotAnswerHoldsBackNoOther)
{
    SilentPort dead;
    PseudoTerminal live;
    FollowOptions follow;
    follow.clock = true;
    const QDateTime now(QDate(2026, 3, 14), QTime(9, 26, 53));
    HandMinutes *minutes = nullptr;
    Follower follower({.ports = {dead.url(), live.slavePath()},
                       .follow = follow,
                       .clock = [now] { return now; },
                       .minutes = [&minutes] {
                           auto source = std::make_unique<HandMinutes>();
                           minutes = source.get();
                           return source;
                       }});
    QSignalSpy reported(&follower, &Follower::cycleReported);
    const auto start = Clock::now();
    ASSERT_TRUE(follower.start());
    ASSERT_TRUE(arrives(live, tiCommand(now)));
    EXPECT_LT(Clock::now() - start, 1s) << "waited for the dead site's connection";
    // The next minute goes out to the live site while the dead one's first cycle still waits.
    minutes->tick();
    ASSERT_TRUE(arrives(live, tiCommand(now) + tiCommand(now)));
    EXPECT_LT(Clock::now() - start, 2s);

    // A stop drops the dead site's second minute; its first ends at its deadline.
    QSignalSpy finished(&follower, &Follower::finished);
    follower.stop();
    ASSERT_TRUE(finished.wait(10000));
    const QByteArray command = tiCommand(now);
    EXPECT_EQ(reported, (QList<QVariantList> {{live.slavePath(), command, true},
                                              {live.slavePath(), command, true},
                                              {dead.url(), command, false}}));
}

// The real timer on the real clock, with a period of a second instead of a minute: it fires
// just after each whole period, once a period.
TEST(MinuteTimer, FiresJustAfterEachWholePeriodOnce)
{
    MinuteTimer timer(1s);
    std::vector<timespec> firedAt;
    QObject::connect(&timer, &MinuteSource::newMinute, [&] {
        timespec now {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        firedAt.push_back(now);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return firedAt.size() >= 3; }, 5000));
    for (std::size_t i = 0; i < firedAt.size(); ++i) {
        EXPECT_LT(firedAt[i].tv_nsec / 1000000, 250) << "fired late into its period";
        if (i > 0) {
            EXPECT_EQ(firedAt[i].tv_sec, firedAt[i - 1].tv_sec + 1) << "one firing a period";
        }
    }
}

} // namespace
