// koltar-send follow as a process: RT follows a file through every way a
// playout system changes it, or standard input line by line; SIGTERM ends it
// cleanly, whatever it waits for; one follower a port; it tells systemd how it
// is. Its pace, retries and minutes are tested inside the test, with seams.

#include "support/pseudo_terminal.h"
#include "support/ser2net.h"
#include "tools/send_program.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <thread>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Runs the real send program against a pseudo terminal and checks which bytes reach it, which
// lines it prints and how it exits. The fixture gives each test its own data folder and runtime
// folder, and ends a follower still running at the end. Most tests write a file or standard input,
// start a follower, wait for the exact bytes on the terminal and only then make the next change,
// so the follower cannot merge two changes into one. Standard error is drained into one buffer
// shared by the helpers and the tests, so counts of a message cover all that was gathered there.
class Follow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(runtime.isValid());
    }

    // A failed ASSERT leaves a test early with the follower still running. It gets SIGTERM first
    // and is killed only if it has not ended after 5 s.
    void TearDown() override
    {
        if (follower.state() != QProcess::NotRunning) {
            follower.terminate();
            if (!follower.waitForFinished(5000))
                follower.kill();
        }
    }

    QString nowPlaying() const { return dir.filePath("now-playing.txt"); }

    // Rewrites the file in place: it is emptied first and filled when the QFile goes out of scope,
    // so a watcher may see it empty for a moment. A failed ASSERT here returns only from this
    // helper, not from the calling test.
    void write(const QString &path, const QByteArray &text)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

    // The follower's lock goes in a runtime folder of the test's own.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR", runtime.path());
        // A test run that is itself under a service manager would hand these two on, and the
        // follower would then report to that manager. The test of the notifications puts its own
        // values back.
        environment.remove("NOTIFY_SOCKET");
        environment.remove("WATCHDOG_USEC");
        return environment;
    }

    // Folder, environment and the tie to the test's life are set before the start, because a
    // process takes its folder and environment when it is launched. It passes one port only; a
    // test with several builds its own command line.
    void startProgram(QProcess &program, const QString &port, const QStringList &arguments,
                      const QProcessEnvironment &environment)
    {
        program.setWorkingDirectory(dir.path());
        program.setProcessEnvironment(environment);
        endsWithTheTest(program);
        program.start(sendProgramPath(), QStringList {"--port", port, "follow"} + arguments);
        ASSERT_TRUE(program.waitForStarted());
    }

    void start(const QString &port, const QStringList &arguments)
    {
        startProgram(follower, port, arguments, environment());
    }

    // Standard error gathered so far, read while waiting.
    bool waitForError(const QByteArray &part, std::chrono::milliseconds timeout = 5s)
    {
        const auto until = Clock::now() + timeout;
        // Reading standard error empties it, so the pieces are added to the member and a message
        // split over two reads is still found. A part that came in earlier makes this return at
        // once. The 50 ms slices keep the deadline in view while the program is silent.
        while (!errors.contains(part) && Clock::now() < until) {
            follower.waitForReadyRead(50);
            errors += follower.readAllStandardError();
        }
        return errors.contains(part);
    }

    // Both folders are declared before the follower, so they are destroyed after it and are still
    // there while it ends.
    QTemporaryDir dir;
    QTemporaryDir runtime;
    QProcess follower;
    QByteArray errors;
};

// Compares everything received since the terminal was opened, not just the end. A text sent twice,
// or one that should not have been sent, makes the match fail here or at the next call.
bool arrives(const PseudoTerminal &pty, const QByteArray &all)
{
    return pty.waitUntil([&](const QByteArray &received) { return received == all; });
}

TEST_F(Follow, EveryChangeOfTheFileIsSentOnceAndAHalfWrittenFileNever)
{
    PseudoTerminal pty;
    write(nowPlaying(), "Song A\n");
    start(pty.slavePath(), {"--rt", nowPlaying(), "--idle", "Radio X", "--prefix", "Now: ", "--min-interval", "0"});
    QByteArray expected = "RTNow: Song A\r";
    ASSERT_TRUE(arrives(pty, expected)) << "sent at start: " << pty.received().constData();

    // The expected bytes grow with each step, so every step also checks that the ones before it
    // sent nothing more.
    const auto step = [&](const char *what, const std::function<void()> &change, const QByteArray &sent) {
        change();
        expected += sent;
        EXPECT_TRUE(arrives(pty, expected)) << what << ": " << pty.received().constData();
    };
    step("rewritten in place", [&] { write(nowPlaying(), "Song   B\r\n"); }, "RTNow: Song B\r");
    // The file stays open holding only "Song " for 150 ms, and "C" is written out when it closes
    // at the end of the lambda. A send of the half text would put "RTNow: Song" on the line and
    // break the match.
    step("written in two parts", [&] {
        QFile file(nowPlaying());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("Song ");
        file.flush();
        std::this_thread::sleep_for(150ms);
        file.write("C");
    }, "RTNow: Song C\r");
    // An empty file counts as nothing playing. The idle text goes out as it stands, without the
    // "Now: " put before the songs.
    step("truncated", [&] { write(nowPlaying(), ""); }, "RTRadio X\r");
    step("replaced by a rename", [&] {
        write(dir.filePath("next.tmp"), "Song D");
        // rename(2) replaces the file in one step, as playout systems do.
        ASSERT_EQ(std::rename(QFile::encodeName(dir.filePath("next.tmp")).constData(),
                              QFile::encodeName(nowPlaying()).constData()), 0);
    }, "RTNow: Song D\r");
    step("deleted", [&] { ASSERT_TRUE(QFile::remove(nowPlaying())); }, "RTRadio X\r");
    step("created again", [&] { write(nowPlaying(), "Song E"); }, "RTNow: Song E\r");
    // The same text again, and another file of the folder, send nothing: the next change is
    // the next thing on the line.
    write(nowPlaying(), "Song E\n");
    write(dir.filePath("other.txt"), "Song F");
    step("changed after them", [&] { write(nowPlaying(), "Song G"); }, "RTNow: Song G\r");

    // One line a send: ISO time, the command, the text, the result.
    follower.terminate();
    ASSERT_TRUE(follower.waitForFinished(5000));
    const QList<QByteArray> lines = follower.readAllStandardOutput().split('\n');
    // The sends are A, B, C, idle, D, idle, E and G, which makes eight. The newline after the last
    // one leaves an empty ninth element in the split.
    ASSERT_EQ(lines.size(), 9) << "eight lines and the end";
    // The line must end right after "sent": with a single port the report does not name it, unlike
    // the test with two ports below.
    const QRegularExpression line(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d) RT ".*" sent$)");
    for (qsizetype i = 0; i < 8; ++i)
        EXPECT_TRUE(line.match(QString::fromUtf8(lines[i])).hasMatch()) << lines[i].constData();
    EXPECT_TRUE(lines[0].endsWith(" RT \"Now: Song A\" sent"));
}

TEST_F(Follow, StandardInputSendsOneRadiotextALineAndEndsWithIt)
{
    PseudoTerminal pty;
    start(pty.slavePath(), {"--rt", "-", "--suffix", " on Radio X", "--min-interval", "0"});
    follower.write("Artist - Tit\xc3\xa9 \xf0\x9f\x8e\xb5\n");
    follower.waitForBytesWritten();
    // The é, two bytes in UTF-8, becomes the single RDS byte 0x82. The note sign has no RDS code
    // and is dropped, and the space before it does not add to the one that opens the suffix.
    ASSERT_TRUE(arrives(pty, "RTArtist - Tit\x82 on Radio X\r")) << pty.received().constData();
    ASSERT_TRUE(waitForError("(U+1F3B5) has no RDS code"));
    follower.write("Second\n");
    follower.waitForBytesWritten();
    ASSERT_TRUE(arrives(pty, "RTArtist - Tit\x82 on Radio X\rRTSecond on Radio X\r"));
    // Closing the pipe is the end of input, which is a normal end with exit code 0, not an error.
    follower.closeWriteChannel();
    ASSERT_TRUE(follower.waitForFinished(5000)) << "standard input ended";
    EXPECT_EQ(follower.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(follower.exitCode(), 0);
    EXPECT_TRUE(follower.readAllStandardError().endsWith(": standard input ended\n"));
}

// Several encoders, one of them behind ser2net: each text goes to each, and each send has a
// line of its own naming its port.
TEST_F(Follow, SendsToEveryPortGivenEachWithItsOwnLine)
{
    PseudoTerminal local;
    PseudoTerminal remote;
    Ser2net server(remote.slavePath(), Ser2net::Mode::Rfc2217);
    ASSERT_EQ(server.failure(), QString());
    write(nowPlaying(), "Song A");
    follower.setProcessEnvironment(environment());
    // Started directly because the helper passes one port only. The environment still has to be
    // the test's own, to keep the lock files in its runtime folder.
    follower.start(sendProgramPath(),
                   {"--port", local.slavePath(), "--port", server.url(), "follow", "--rt", nowPlaying()});
    ASSERT_TRUE(follower.waitForStarted());
    EXPECT_TRUE(arrives(local, "RTSong A\r")) << local.received().constData();
    EXPECT_TRUE(arrives(remote, "RTSong A\r")) << remote.received().constData();
    follower.terminate();
    ASSERT_TRUE(follower.waitForFinished(5000));
    EXPECT_EQ(follower.readAllStandardError(), QByteArray());
    EXPECT_EQ(follower.exitCode(), 0);
    const QByteArray output = follower.readAllStandardOutput();
    // One text over two ports gives two lines. Their order is not fixed, so each is looked for on
    // its own.
    EXPECT_EQ(output.count('\n'), 2) << output.constData();
    EXPECT_TRUE(output.contains(" RT \"Song A\" sent (" + local.slavePath().toUtf8() + ")\n")) << output.constData();
    EXPECT_TRUE(output.contains(" RT \"Song A\" sent (" + server.url().toUtf8() + ")\n")) << output.constData();
}

// What Windows playout systems write: each text that is no valid UTF-8 is read as
// Windows-1252, with one note.
TEST_F(Follow, TextsThatAreNoUtf8AreReadAsWindows1252)
{
    PseudoTerminal pty;
    // 0xE9 followed by a space cannot be UTF-8, so the whole text is read as Windows-1252: é
    // becomes RDS 0x82, the dash 0x96 a plain hyphen, and the curly quotes 0x93 and 0x94 straight
    // ones.
    write(nowPlaying(), "Beyonc\xe9 \x96 \x93Halo\x94\r\n");
    start(pty.slavePath(), {"--rt", nowPlaying()});
    ASSERT_TRUE(arrives(pty, "RTBeyonc\x82 - \"Halo\"\r")) << pty.received().constData();
    ASSERT_TRUE(waitForError("no valid UTF-8: read as Windows-1252"));
    EXPECT_EQ(errors.count("Windows-1252"), 1) << errors.constData();

    PseudoTerminal input;
    QProcess second;
    second.start(sendProgramPath(), {"--port", input.slavePath(), "follow", "--rt", "-"});
    ASSERT_TRUE(second.waitForStarted());
    // The encoding is chosen line by line. A lone 0xF6 makes the first line Windows-1252, while
    // the second is valid UTF-8 and must give one é (0x82), not the two characters its bytes would
    // be in Windows-1252.
    second.write("Mot\xf6rhead\nCaf\xc3\xa9\n");
    second.closeWriteChannel();
    ASSERT_TRUE(second.waitForFinished(5000));
    EXPECT_EQ(input.received(), "RTMot\x97rhead\rRTCaf\x82\r");
    EXPECT_EQ(second.readAllStandardError().count("no valid UTF-8"), 1) << "the UTF-8 line needs no note";
}

// Port and file names may hold line breaks and terminal escapes: every report stays one
// line, with them escaped.
TEST_F(Follow, ReportsShowNamesOnOneLineWithTheirControlsEscaped)
{
    write(nowPlaying(), "Song");
    start("/dev/koltar\nnone\x1b[31m", {"--rt", nowPlaying()});
    ASSERT_TRUE(waitForError("no such device")) << errors.constData();
    EXPECT_TRUE(errors.contains("cannot open \"/dev/koltar\\nnone\\x1b[31m\": no such device")) << errors.constData();
    // Each report starts with the program's name, so as many newlines as names means that no
    // report was broken over two lines.
    EXPECT_EQ(errors.count('\n'), errors.count("koltar-send: ")) << errors.constData();
    EXPECT_FALSE(errors.contains('\x1b'));

    follower.terminate();
    ASSERT_TRUE(follower.waitForFinished(5000));

    // A folder that does not exist yet is waited for, and said so on one line.
    const QString folder = dir.filePath("no\nsuch\x1b[2J");
    // The counts below are to cover the second run only.
    errors.clear();
    start("/dev/koltar-none", {"--rt", folder + "/now.txt"});
    ASSERT_TRUE(waitForError("does not exist: waiting for it")) << errors.constData();
    EXPECT_TRUE(errors.contains("\"" + dir.filePath("no\\nsuch\\x1b[2J").toUtf8() + "\" does not exist"))
        << errors.constData();
    EXPECT_EQ(errors.count('\n'), errors.count("koltar-send: ")) << errors.constData();
    EXPECT_FALSE(errors.contains('\x1b'));
}

// Kathmandu is 345 minutes ahead of UTC, which is 11.5 half-hours. The offset can carry only whole
// ones, so 11 is sent and the rest is reported on standard error.
TEST_F(Follow, TheStandardTimeClockCarriesTheZonesOffsetAndNotesWhatItCannot)
{
    PseudoTerminal pty;
    QProcessEnvironment zoned = environment();
    zoned.insert("TZ", "Asia/Kathmandu");
    startProgram(follower, pty.slavePath(), {"--clock", "--standard-time"}, zoned);
    EXPECT_TRUE(waitForError("the local offset +05:45 is no whole number of half-hours")) << errors.constData();
    EXPECT_EQ(pty.received(), QByteArray()) << "the first clock time waits for its minute";

    // The follower's minutes send what ti sends: the last byte holds the offset, +05:45 as 11 half-hours.
    QProcess once;
    once.setProcessEnvironment(zoned);
    // The follower is still running on this port; a single send is not refused because of it.
    once.start(sendProgramPath(), {"--port", pty.slavePath(), "ti", "--standard-time"});
    ASSERT_TRUE(once.waitForFinished(10000));
    EXPECT_EQ(once.exitCode(), 0) << once.readAllStandardError().constData();
    ASSERT_TRUE(pty.waitUntil([](const QByteArray &r) { return r.startsWith("TI") && r.endsWith("\r"); }))
        << pty.received().constData();
    // Takes off the closing carriage return and the leading "TI", which leaves five numbers
    // separated by commas.
    const QList<QByteArray> bytes = pty.received().chopped(1).mid(2).split(',');
    ASSERT_EQ(bytes.size(), 5);
    // The mask keeps the low six bits. Bit 32 is among them, so a set sign bit would fail the
    // comparison as well as a wrong count.
    EXPECT_EQ(bytes[4].toInt() & 63, 11);
}

TEST_F(Follow, SigtermEndsItCleanlyAtOnce)
{
    PseudoTerminal pty;
    write(nowPlaying(), "Song");
    start(pty.slavePath(), {"--rt", nowPlaying(), "--clock"});
    // Looks for the text anywhere in what was received, as a clock time may reach the line too if
    // the minute turns.
    ASSERT_TRUE(pty.waitUntil([](const QByteArray &r) { return r.contains("RTSong\r"); }));
    follower.terminate();
    ASSERT_TRUE(follower.waitForFinished(3000));
    EXPECT_EQ(follower.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(follower.exitCode(), 0);
    EXPECT_TRUE(follower.readAllStandardOutput().endsWith(" sent\n"));
    EXPECT_EQ(follower.readAllStandardError(), QByteArray());
    EXPECT_TRUE(QDir(runtime.path()).isEmpty()) << "its lock file is gone";
}

TEST_F(Follow, SigtermEndsItAfterTheCycleInProgressWhateverStandardInputQueued)
{
    PseudoTerminal pty;
    // Another program holds the port: each cycle would wait 30 s for it.
    const QByteArray slave = QFile::encodeName(pty.slavePath());
    // O_NOCTTY keeps the terminal from becoming the test's controlling one. O_CLOEXEC keeps the
    // descriptor, and the lock that goes with it, from being inherited by the follower.
    const int holder = ::open(slave.constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    const int opens = ::inotify_init1(IN_CLOEXEC);
    // The watch is added after the holder has opened the port, so the first event is an open by
    // someone else.
    ASSERT_GE(::inotify_add_watch(opens, slave.constData(), IN_OPEN), 0);

    start(pty.slavePath(), {"--wait", "30", "--rt", "-"});
    for (int song = 1; song <= 40; ++song)
        follower.write("Song " + QByteArray::number(song) + "\n");
    ASSERT_TRUE(follower.waitForBytesWritten());
    // SIGTERM must come while the follower is waiting for the port. Without this wait it could
    // come before the first cycle, and the test would prove nothing about a cycle in progress.
    pollfd tried {opens, POLLIN, 0};
    ASSERT_EQ(::poll(&tried, 1, 5000), 1) << "the follower tries the port";

    const auto before = Clock::now();
    follower.terminate();
    ASSERT_TRUE(follower.waitForFinished(10000));
    // Waiting out one cycle would take 30 s and all forty songs 20 minutes, so 5 s shows that both
    // the wait and the queue are given up.
    EXPECT_LT(Clock::now() - before, 5s);
    EXPECT_EQ(follower.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(follower.exitCode(), 0);
    EXPECT_EQ(pty.received(), QByteArray());
    ::close(opens);
    ::close(holder);
}

TEST_F(Follow, AFifoInPlaceOfTheFileIsNotedOnceAndNeverHoldsItUp)
{
    PseudoTerminal pty;
    // Opening a FIFO for reading normally blocks until someone opens it for writing, and nobody
    // does here. A follower that opened it that way would send no idle text and might not answer
    // SIGTERM.
    ASSERT_EQ(::mkfifo(QFile::encodeName(nowPlaying()).constData(), 0600), 0);
    start(pty.slavePath(), {"--rt", nowPlaying(), "--idle", "Idle", "--clock"});
    EXPECT_TRUE(pty.waitUntil([](const QByteArray &received) { return received == "RTIdle\r"; }))
        << pty.received().constData();
    ASSERT_TRUE(waitForError("is a FIFO, not a regular file: read as missing"));
    follower.terminate();
    ASSERT_TRUE(follower.waitForFinished(3000)) << "SIGTERM ends it";
    EXPECT_EQ(follower.exitCode(), 0);
    // Adds what came after the wait, so that a second note, up to the very end, would be counted.
    errors += follower.readAllStandardError();
    EXPECT_EQ(errors.count("FIFO"), 1) << errors.constData();
}

TEST_F(Follow, ASecondFollowerOfThePortRefusesNamingTheFirstAndAKilledOneLeavesNoLock)
{
    PseudoTerminal pty;
    write(nowPlaying(), "Song");
    start(pty.slavePath(), {"--rt", nowPlaying()});
    ASSERT_TRUE(pty.waitUntil([](const QByteArray &received) { return received.count("RTSong\r") == 1; }));
    // A second name for the same device. The lock has to go by the device and not by the path
    // given, while the refusal shows the name the user typed.
    const QString otherName = dir.filePath("encoder");
    ASSERT_TRUE(QFile::link(pty.slavePath(), otherName));

    QProcess second;
    startProgram(second, otherName, {"--clock"}, environment());
    ASSERT_TRUE(second.waitForFinished(5000));
    EXPECT_EQ(second.exitCode(), 2);
    const QByteArray refusal = second.readAllStandardError();
    EXPECT_TRUE(refusal.startsWith("koltar-send: \"" + QFile::encodeName(otherName) + "\" is followed already by process " +
                                   QByteArray::number(follower.processId()) + " (koltar-send)"))
        << refusal.constData();
    EXPECT_EQ(refusal.count('\n'), 1);

    // A dry run opens nothing, the lock neither.
    QProcess dryRun;
    // The first follower still holds the port here, so a dry run that asked for the lock would be
    // refused with exit code 2.
    startProgram(dryRun, otherName, {"--dry-run", "--rt", "-"}, environment());
    dryRun.write("Song\n");
    dryRun.closeWriteChannel();
    ASSERT_TRUE(dryRun.waitForFinished(5000));
    EXPECT_EQ(dryRun.exitCode(), 0) << dryRun.readAllStandardError().constData();
    EXPECT_TRUE(dryRun.readAllStandardOutput().endsWith(" RT \"Song\" dry run RTSong\\r\n"));

    // SIGKILL gives the follower no chance to remove its lock file. The next one must start all
    // the same.
    follower.kill();
    ASSERT_TRUE(follower.waitForFinished(5000));
    QProcess third;
    startProgram(third, otherName, {"--rt", nowPlaying()}, environment());
    // The file has not changed, but a new follower sends its text at start, hence the second copy
    // on the line.
    EXPECT_TRUE(pty.waitUntil([](const QByteArray &received) { return received.count("RTSong\r") == 2; }))
        << "no stale lock: " << third.readAllStandardError().constData();
    third.terminate();
    ASSERT_TRUE(third.waitForFinished(5000));
    EXPECT_EQ(third.exitCode(), 0);
    // Empty again, so whatever the killed follower left behind has gone as well.
    EXPECT_TRUE(QDir(runtime.path()).isEmpty());
}

TEST_F(Follow, TellsTheServiceManagerItIsReadyAliveAndStopping)
{
    const QByteArray path = QFile::encodeName(dir.filePath("notify"));
    const int manager = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // Strictly shorter than the field: the copy below brings no terminating zero, and the zeroed
    // structure supplies it.
    ASSERT_LT(path.size(), static_cast<qsizetype>(sizeof address.sun_path));
    std::memcpy(address.sun_path, path.constData(), path.size());
    // Bound before the follower starts, so its first message finds a receiver.
    ASSERT_EQ(::bind(manager, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    // Returns one datagram a call, or "(nothing)" after 5 s, so a silent follower fails a
    // comparison instead of hanging the test. A failed recv gives -1, which becomes an empty
    // message.
    const auto message = [&] {
        pollfd waiting {manager, POLLIN, 0};
        char text[256] = {};
        if (::poll(&waiting, 1, 5000) != 1)
            return QByteArray("(nothing)");
        return QByteArray(text, std::max<ssize_t>(0, ::recv(manager, text, sizeof text, 0)));
    };

    PseudoTerminal pty;
    QProcessEnvironment managed = environment();
    managed.insert("NOTIFY_SOCKET", QFile::decodeName(path));
    // In microseconds: 200 ms, so a sign of life is due every 100 ms.
    managed.insert("WATCHDOG_USEC", "200000");
    startProgram(follower, pty.slavePath(), {"--clock"}, managed);
    EXPECT_EQ(message(), "READY=1");
    // At half the watchdog's time, from the event loop.
    const auto first = Clock::now();
    EXPECT_EQ(message(), "WATCHDOG=1");
    EXPECT_EQ(message(), "WATCHDOG=1");
    // The first sign may come right after the clock is read, so only the one full interval between
    // the two is certain: 100 ms, less 5 ms of slack.
    EXPECT_GE(Clock::now() - first, 95ms);
    follower.terminate();
    QByteArray last;
    // Signs of life sent before the signal took effect may still be queued. The first message of
    // another kind ends the loop, and so does "(nothing)".
    while ((last = message()) == "WATCHDOG=1") {
    }
    EXPECT_EQ(last, "STOPPING=1");
    ASSERT_TRUE(follower.waitForFinished(5000));
    ::close(manager);
}

} // namespace
