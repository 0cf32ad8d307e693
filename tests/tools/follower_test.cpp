// The follower inside the test, with its waits shortened and its clock and
// minutes in the test's hands; the real minute timer against the real clock.

#include "commands/command_texts.h"
#include "follower_fixture.h"
#include "support/hand_steady_clock.h"
#include "platform/file_descriptor.h"
#include "support/pseudo_terminal.h"
#include "support/recording_transport.h"
#include "tools/follow/follower.h"
#include "tools/follow/follower_lock.h"
#include "tools/follow/minute_timer.h"
#include "tools/now_playing/now_playing_file_source.h"
#include "platform/printable_bytes.h"

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <ctime>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

using namespace koltar;
using namespace std::chrono_literals;

namespace {

// Runs the event loop until the pseudo-terminal has received exactly `all`.
bool arrives(const PseudoTerminal &pty, const QByteArray &all)
{
    return QTest::qWaitFor([&] { return pty.received() == all; }, 5000);
}

// The now-playing file, read once it has been still for 10 ms.
std::shared_ptr<NowPlayingSource> quickFile(const QString &path)
{
    return std::make_shared<NowPlayingFileSource>(path, FileSettling {.quiet = 10ms});
}

// One source feeds every port; a port that is down holds back no other, and gets the
// latest text, not the one that failed, when it is back: its retry comes on its own clock.
TEST(Follower, EveryPortGetsEachTextAndAPortThatWasDownGetsTheLatestWhenBack)
{
    QTemporaryDir dir;
    const QString link = dir.filePath("far-site");
    const QString nowPlaying = dir.filePath("now-playing.txt");
    PseudoTerminal near;
    auto far = std::make_unique<PseudoTerminal>();
    ASSERT_TRUE(QFile::link(far->slavePath(), link));
    write(nowPlaying, "One");

    constexpr auto retry = 10s;
    FollowOptions follow;
    follow.pacing.leastInterval = 0ms;
    follow.pacing.retryEvery = retry;
    std::vector<HandSteadyClock *> clocks;
    Follower follower({.ports = {{near.slavePath()}, {link}},
                       .feed = {.follow = follow, .source = quickFile(nowPlaying)},
                       .pacerClock = [&clocks] {
                           auto clock = std::make_unique<HandSteadyClock>();
                           clocks.push_back(clock.get());
                           return clock;
                       },
                       .note = [](const QString &) {}});
    QSignalSpy reported(&follower, &Follower::cycleReported);
    ASSERT_EQ(clocks.size(), 2u);
    ASSERT_TRUE(follower.start());
    ASSERT_TRUE(arrives(near, "RTOne\r"));
    ASSERT_TRUE(arrives(*far, "RTOne\r"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reported.size() == 2; }));

    // The far site's line is cut. Its link leads nowhere meanwhile: a pseudo-terminal that
    // another test opens may take the number the far one had.
    far.reset();
    ASSERT_TRUE(QFile::remove(link));
    ASSERT_TRUE(QFile::link(dir.filePath("cut"), link));
    write(nowPlaying, "Two");
    ASSERT_TRUE(arrives(near, "RTOne\rRTTwo\r"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reported.size() == 4; }));
    EXPECT_TRUE(reported.contains(QVariantList {QByteArray("RTTwo\r"), false}));
    write(nowPlaying, "Three");
    ASSERT_TRUE(arrives(near, "RTOne\rRTTwo\rRTThree\r")) << "held up by the port that is down";
    // The new text is a moment to try the far site again: it is still down.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reported.size() == 6; }));

    far = std::make_unique<PseudoTerminal>(); // and back
    ASSERT_TRUE(QFile::remove(link));
    ASSERT_TRUE(QFile::link(far->slavePath(), link));
    clocks[1]->advance(retry);
    EXPECT_TRUE(arrives(*far, "RTThree\r")) << far->received().constData();
    EXPECT_EQ(near.received(), "RTOne\rRTTwo\rRTThree\r");
}

// An encoder restarted on another device, its link moved along, and a follower of that
// device already there: nothing goes to it from this one until that one ends.
TEST(Follower, SendsNothingWhereItsLinkNowLeadsWhileAnotherFollowerDrivesThatDevice)
{
    QTemporaryDir dir;
    QTemporaryDir runtime;
    const QString link = dir.filePath("port");
    const QString nowPlaying = dir.filePath("now-playing.txt");
    PseudoTerminal before;
    PseudoTerminal after;
    ASSERT_TRUE(QFile::link(before.slavePath(), link));
    write(nowPlaying, "One");
    FollowerLock lock(link, runtime.path());
    ASSERT_TRUE(lock.isHeld());

    FollowOptions follow;
    follow.pacing.leastInterval = 0ms;
    follow.pacing.retryEvery = 200ms;
    QStringList notes;
    Follower follower({.ports = {{link, &lock}},
                       .feed = {.follow = follow, .source = quickFile(nowPlaying)},
                       .note = [&notes](const QString &line) { notes << line; }});
    QSignalSpy reported(&follower, &Follower::cycleReported);
    ASSERT_TRUE(follower.start());
    ASSERT_TRUE(arrives(before, "RTOne\r"));

    auto other = std::make_unique<FollowerLock>(after.slavePath(), runtime.path());
    ASSERT_TRUE(QFile::remove(link));
    ASSERT_TRUE(QFile::link(after.slavePath(), link));
    write(nowPlaying, "Two");
    ASSERT_TRUE(QTest::qWaitFor([&] { return reported.size() == 2; }));
    EXPECT_EQ(reported.at(1), (QVariantList {QByteArray("RTTwo\r"), false}));
    EXPECT_EQ(after.received(), QByteArray());
    ASSERT_FALSE(notes.isEmpty());
    EXPECT_TRUE(notes.constLast().contains("is followed already by process")) << notes.join('\n').toStdString();

    other.reset();
    EXPECT_TRUE(arrives(after, "RTTwo\r")) << "its retry goes through once the device is free";
    EXPECT_EQ(before.received(), QByteArray("RTOne\r"));
}

// Receivers take a clock time as the start of its minute: the first one waits for it.
TEST(Follower, TheClockGoesOutAtEveryNewMinuteOnceAndNotAtStart)
{
    PseudoTerminal pty;
    auto now = std::make_shared<QDateTime>(QDate(2026, 12, 31), QTime(23, 59, 40));
    HandMinutes *minutes = nullptr;
    FollowOptions follow;
    follow.clock = true;
    Follower follower({.ports = {{pty.slavePath()}},
                       .feed = {.follow = follow},
                       .clock = [now] { return *now; },
                       .minutes = handMinutes(minutes)});
    ASSERT_TRUE(follower.start());
    ASSERT_NE(minutes, nullptr);

    // Sends go out in order: had the start sent one, it would come first.
    *now = QDateTime(QDate(2027, 1, 1), QTime(0, 0, 0, 3));
    minutes->tick();
    const QByteArray newYear = tiCommand(*now);
    ASSERT_TRUE(arrives(pty, newYear)) << pty.received().constData();
    *now = now->addSecs(60);
    minutes->tick();
    ASSERT_TRUE(arrives(pty, newYear + tiCommand(*now))) << pty.received().constData();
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

// One line a send: the time, the command, the text as receivers show it, the result;
// the bytes with --verbose, and in a dry run, which opens nothing.
struct LogCase {
    const char *name;
    bool verbose;
    bool dryRun;
    QByteArray result;
    bool bytesShown;
};

void PrintTo(const LogCase &c, std::ostream *os) { *os << c.name; }

class FollowerLog : public FollowerFixture, public ::testing::WithParamInterface<LogCase> {};

TEST_P(FollowerLog, HasOneLineASendWithTheTextAsReceiversShowIt)
{
    const LogCase &c = GetParam();
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    const FileDescriptor input(ends[0]);
    const FileDescriptor player(ends[1]);
    const QDateTime now(QDate(2026, 12, 31), QTime(23, 59, 40));
    FollowOptions follow = following("-");
    follow.clock = true;
    FollowSetup quick = setup(follow, quickSources(input.get()));
    quick.sending.verbose = c.verbose;
    quick.sending.dryRun = c.dryRun;
    RecordingTransport ports;
    quick.sending.transportFor = ports.factory();
    quick.clock = [now] { return now; };
    HandMinutes *minutes = nullptr;
    quick.minutes = handMinutes(minutes);
    Follower follower(quick);
    QSignalSpy reported(&follower, &Follower::cycleReported);
    ASSERT_TRUE(follower.start());
    minutes->tick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return reported.size() == 1; }));
    const QByteArray song = "Beyonc\xc3\xa9 - Halo\n";
    ASSERT_EQ(::write(player.get(), song.constData(), song.size()), song.size());
    ASSERT_TRUE(QTest::qWaitFor([&] { return reported.size() == 2; }));

    ASSERT_EQ(logLines.size(), 2);
    const QByteArray clockLine = "TI \"2026-12-31 23:59\" " + c.result +
                                 (c.bytesShown ? " " + printableBytes(tiCommand(now)) : QByteArray());
    const QByteArray radiotextLine = "RT \"Beyonc\xc3\xa9 - Halo\" " + c.result +
                                     (c.bytesShown ? QByteArray(" RTBeyonc\\x82 - Halo\\r") : QByteArray());
    const QRegularExpression time(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d) )");
    for (const auto &[line, expected] : {std::pair {logLines[0], clockLine}, std::pair {logLines[1], radiotextLine}}) {
        const QString text = QString::fromUtf8(line);
        const QRegularExpressionMatch stamp = time.match(text);
        ASSERT_TRUE(stamp.hasMatch()) << text.toStdString();
        EXPECT_EQ(text.mid(stamp.capturedLength()), QString::fromUtf8(expected));
    }
    const std::vector<QByteArray> sent {tiCommand(now), "RTBeyonc\x82 - Halo\r"};
    EXPECT_EQ(ports.writes(), c.dryRun ? std::vector<QByteArray>() : sent);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, FollowerLog,
    ::testing::Values(LogCase {"plain", false, false, "sent", false},
                      LogCase {"verbose", true, false, "sent", true},
                      LogCase {"dry_run", false, true, "dry run", true}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
