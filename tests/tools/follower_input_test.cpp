// The follower on standard input: every line bounded, a flood read without
// holding a core, and its end said.

#include "follower_fixture.h"
#include "commands/command_texts.h"
#include "platform/file_descriptor.h"

#include <QSignalSpy>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

using namespace koltar;
using namespace std::chrono_literals;

namespace {

using FollowerInput = FollowerFixture;

std::chrono::nanoseconds threadCpuTime()
{
    timespec used {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
}

TEST_F(FollowerInput, ALineOverTheBoundIsCutWithOneNoteAndTheNextLineIsRead)
{
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    const FileDescriptor reading(ends[0]);
    const FileDescriptor writing(ends[1]);
    // Room for the longest line at once: the test never waits on its own pipe.
    ASSERT_GE(::fcntl(writing.get(), F_SETPIPE_SZ, 1024 * 1024), 200 * 1024 + 1);
    FollowSetup quick = setup(following("-"), quickSources(reading.get()));
    Follower follower(quick);
    ASSERT_TRUE(follower.start());

    // Each line goes in once the one before is on the line: one read while another is sent
    // would take its place, as the follower means it to.
    const struct {
        QByteArray line;
        QByteArray sent;
    } steps[] = {
        {QByteArray(200 * 1024, 'x'), "RT" + QByteArray(64, 'x') + "\r"},
        {QByteArray(100 * 1024, 'y'), "RT" + QByteArray(64, 'y') + "\r"},
        {"Next", "RTNext\r"},
    };
    QByteArray sent;
    for (const auto &step : steps) {
        const QByteArray line = step.line + "\n";
        ASSERT_EQ(::write(writing.get(), line.constData(), line.size()), line.size());
        sent += step.sent;
        ASSERT_TRUE(arrives(sent)) << pty.received().constData();
    }
    EXPECT_EQ(notesContaining("a line of standard input is longer than 64 KiB: the rest of it was ignored"), 2)
        << notes.join('\n').toStdString();
}

// Playout systems end their lines with a carriage return, a line feed or both: each line goes
// on air as it comes, not once the input ends.
TEST_F(FollowerInput, EachLineGoesOutAsItComesWhateverItsEnd)
{
    const struct {
        const char *ends;
        QByteArray first;
        QByteArray second;
    } cases[] = {
        {"carriage return", "Song one\r", "Song two\r"},
        {"line feed", "Song one\n", "Song two\n"},
        {"carriage return and line feed", "Song one\r\n", "Song two\r\n"},
        {"carriage return and line feed in two writes", "Song one\r", "\nSong two\r"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ends);
        int ends[2];
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        const FileDescriptor reading(ends[0]);
        const FileDescriptor writing(ends[1]);
        FollowSetup quick = setup(following("-"), quickSources(reading.get()));
        const QByteArray before = pty.received();
        Follower follower(quick);
        ASSERT_TRUE(follower.start());
        ASSERT_EQ(::write(writing.get(), c.first.constData(), c.first.size()), c.first.size());
        ASSERT_TRUE(arrives(before + "RTSong one\r")) << pty.received().constData();
        ASSERT_EQ(::write(writing.get(), c.second.constData(), c.second.size()), c.second.size());
        EXPECT_TRUE(arrives(before + "RTSong one\rRTSong two\r")) << pty.received().constData();
        EXPECT_EQ(notesContaining("standard input ended"), 0);
    }
}

// cat /dev/zero | koltar-send follow --rt -: one endless line.
TEST_F(FollowerInput, AFloodOfZerosHoldsNoCore)
{
    const FileDescriptor zeros(::open("/dev/zero", O_RDONLY | O_CLOEXEC));
    FollowSetup quick = setup(following("-"), quickSources(zeros.get()));
    Follower follower(quick);
    ASSERT_TRUE(follower.start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return notesContaining("longer than 64 KiB") == 1; }));

    // A share of time can only be measured over time.
    const auto cpuBefore = threadCpuTime();
    const auto before = std::chrono::steady_clock::now();
    QTest::qWait(1000);
    const auto cpu = threadCpuTime() - cpuBefore;
    const auto wall = std::chrono::steady_clock::now() - before;
    EXPECT_LT(cpu, wall / 4) << "busy for " << std::chrono::duration_cast<std::chrono::milliseconds>(cpu).count()
                             << " ms of " << std::chrono::duration_cast<std::chrono::milliseconds>(wall).count();
    EXPECT_EQ(notesContaining("longer than 64 KiB"), 1);
    EXPECT_EQ(pty.received(), QByteArray());
}

TEST_F(FollowerInput, ItsEndIsSaidAndEndsTheFollowerUnlessTheClockGoesOn)
{
    for (const bool clock : {false, true}) {
        SCOPED_TRACE(clock ? "with the clock" : "without the clock");
        notes.clear();
        int ends[2];
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        const FileDescriptor input(ends[0]);
        FileDescriptor player(ends[1]);
        const QDateTime now(QDate(2026, 5, 1), QTime(12, 0));
        HandMinutes *minutes = nullptr;
        FollowOptions follow = following("-");
        follow.clock = clock;
        FollowSetup quick = setup(follow, quickSources(input.get()));
        quick.clock = [now] { return now; };
        quick.minutes = handMinutes(minutes);
        const QByteArray before = pty.received();
        Follower follower(quick);
        QSignalSpy finished(&follower, &Follower::finished);
        QSignalSpy reported(&follower, &Follower::cycleReported);
        ASSERT_TRUE(follower.start());
        ASSERT_EQ(::write(player.get(), "Last song\n", 10), 10);
        player.reset();
        ASSERT_TRUE(QTest::qWaitFor([&] { return notesContaining("standard input ended") == 1; }));
        ASSERT_TRUE(QTest::qWaitFor([&] { return reported.size() == 1; }));
        if (!clock) {
            EXPECT_EQ(notes, QStringList {"standard input ended"});
            EXPECT_TRUE(finished.size() == 1 || finished.wait(5000));
            continue;
        }
        EXPECT_EQ(notes, QStringList {"standard input ended: RT is no longer followed; the clock goes on"});
        minutes->tick();
        ASSERT_TRUE(QTest::qWaitFor([&] { return reported.size() == 2; }));
        EXPECT_EQ(reported.at(1), (QVariantList {tiCommand(now), true}));
        EXPECT_TRUE(finished.isEmpty());
    }
}

} // namespace
