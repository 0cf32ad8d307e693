// koltar-send follow as a process: RT follows a file through every way a
// playout system changes it, or standard input line by line; SIGTERM ends it
// cleanly. Its retries and minutes are tested inside the test, with seams.

#include "support/pseudo_terminal.h"
#include "tools/send_program.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cstdio>
#include <thread>
#include <fcntl.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class Follow : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    void TearDown() override
    {
        if (follower.state() != QProcess::NotRunning) {
            follower.terminate();
            if (!follower.waitForFinished(5000))
                follower.kill();
        }
    }

    QString nowPlaying() const { return dir.filePath("now-playing.txt"); }

    void write(const QString &path, const QByteArray &text)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

    void start(const QString &port, const QStringList &arguments)
    {
        follower.setWorkingDirectory(dir.path());
        follower.start(sendProgramPath(), QStringList {"--port", port, "follow"} + arguments);
        ASSERT_TRUE(follower.waitForStarted());
    }

    // Standard error gathered so far, read while waiting.
    bool waitForError(const QByteArray &part, std::chrono::milliseconds timeout = 5s)
    {
        const auto until = Clock::now() + timeout;
        while (!errors.contains(part) && Clock::now() < until) {
            follower.waitForReadyRead(50);
            errors += follower.readAllStandardError();
        }
        return errors.contains(part);
    }

    QTemporaryDir dir;
    QProcess follower;
    QByteArray errors;
};

bool arrives(const PseudoTerminal &pty, const QByteArray &all)
{
    return pty.waitUntil([&](const QByteArray &received) { return received == all; });
}

TEST_F(Follow, EveryChangeOfTheFileIsSentOnceAndAHalfWrittenFileNever)
{
    PseudoTerminal pty;
    write(nowPlaying(), "Song A\n");
    start(pty.slavePath(), {"--rt", nowPlaying(), "--idle", "Radio X", "--prefix", "Now: "});
    QByteArray expected = "RTNow: Song A\r";
    ASSERT_TRUE(arrives(pty, expected)) << "sent at start: " << pty.received().constData();

    const auto step = [&](const char *what, const std::function<void()> &change, const QByteArray &sent) {
        change();
        expected += sent;
        EXPECT_TRUE(arrives(pty, expected)) << what << ": " << pty.received().constData();
    };
    step("rewritten in place", [&] { write(nowPlaying(), "Song   B\r\n"); }, "RTNow: Song B\r");
    step("written in two parts", [&] {
        QFile file(nowPlaying());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("Song ");
        file.flush();
        std::this_thread::sleep_for(150ms);
        file.write("C");
    }, "RTNow: Song C\r");
    step("truncated", [&] { write(nowPlaying(), ""); }, "RTRadio X\r");
    step("replaced by a rename", [&] {
        write(dir.filePath("next.tmp"), "Song D");
        // rename(2) replaces the file in one step, as playout systems do.
        ASSERT_EQ(std::rename(QFile::encodeName(dir.filePath("next.tmp")).constData(),
                              QFile::encodeName(nowPlaying()).constData()), 0);
    }, "RTNow: Song D\r");
    step("deleted", [&] { ASSERT_TRUE(QFile::remove(nowPlaying())); }, "RTRadio X\r");
    step("created again", [&] { write(nowPlaying(), "Song E"); }, "RTNow: Song E\r");
    // The same text again, and another file of the folder, send nothing.
    write(nowPlaying(), "Song E\n");
    write(dir.filePath("other.txt"), "Song F");
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(pty.received(), expected);

    // One line a send: ISO time, the command, the result.
    follower.terminate();
    ASSERT_TRUE(follower.waitForFinished(5000));
    const QList<QByteArray> lines = follower.readAllStandardOutput().split('\n');
    ASSERT_EQ(lines.size(), 8) << "seven lines and the end";
    const QRegularExpression line(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d) RT.*\\r sent$)");
    for (qsizetype i = 0; i < 7; ++i)
        EXPECT_TRUE(line.match(QString::fromUtf8(lines[i])).hasMatch()) << lines[i].constData();
    EXPECT_TRUE(lines[0].endsWith(" RTNow: Song A\\r sent"));
}

TEST_F(Follow, StandardInputSendsOneRadiotextALineAndEndsWithIt)
{
    PseudoTerminal pty;
    start(pty.slavePath(), {"--rt", "-", "--suffix", " on Radio X"});
    follower.write("Artist - Tit\xc3\xa9 \xf0\x9f\x8e\xb5\n");
    follower.waitForBytesWritten();
    ASSERT_TRUE(arrives(pty, "RTArtist - Tit\x82 on Radio X\r")) << pty.received().constData();
    ASSERT_TRUE(waitForError("(U+1F3B5) has no RDS code"));
    follower.write("Second\n");
    follower.waitForBytesWritten();
    ASSERT_TRUE(arrives(pty, "RTArtist - Tit\x82 on Radio X\rRTSecond on Radio X\r"));
    follower.closeWriteChannel();
    ASSERT_TRUE(follower.waitForFinished(5000)) << "standard input ended";
    EXPECT_EQ(follower.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(follower.exitCode(), 0);
}

// What Windows playout systems write: each text that is no valid UTF-8 is read as
// Windows-1252, with one note.
TEST_F(Follow, TextsThatAreNoUtf8AreReadAsWindows1252)
{
    PseudoTerminal pty;
    write(nowPlaying(), "Beyonc\xe9 \x96 \x93Halo\x94\r\n");
    start(pty.slavePath(), {"--rt", nowPlaying()});
    ASSERT_TRUE(arrives(pty, "RTBeyonc\x82 - \"Halo\"\r")) << pty.received().constData();
    ASSERT_TRUE(waitForError("no valid UTF-8: read as Windows-1252"));
    EXPECT_EQ(errors.count("Windows-1252"), 1) << errors.constData();

    PseudoTerminal input;
    QProcess second;
    second.start(sendProgramPath(), {"--port", input.slavePath(), "follow", "--rt", "-"});
    ASSERT_TRUE(second.waitForStarted());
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
    start("/dev/koltar\nnone\x1b[31m", {"--clock"});
    ASSERT_TRUE(waitForError("no such device")) << errors.constData();
    EXPECT_TRUE(errors.contains("cannot open \"/dev/koltar\\nnone\\x1b[31m\": no such device")) << errors.constData();
    EXPECT_EQ(errors.count('\n'), errors.count("koltar-send: ")) << errors.constData();
    EXPECT_FALSE(errors.contains('\x1b'));

    const QString folder = dir.filePath("no\nsuch\x1b[2J");
    const ProgramRun run = runSendProgram({"--port", "/dev/koltar-none", "follow", "--rt", folder + "/now.txt"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.standardError.contains(
        "cannot watch \"" + dir.filePath("no\\nsuch\\x1b[2J").toUtf8() + "\": No such file or directory"))
        << run.standardError.constData();
    EXPECT_EQ(run.standardError.count('\n'), 1) << run.standardError.constData();
    EXPECT_FALSE(run.standardError.contains('\x1b'));
}

TEST_F(Follow, TheStandardTimeClockCarriesTheZonesOffsetAndNotesWhatItCannot)
{
    PseudoTerminal pty;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TZ", "Asia/Kathmandu");
    follower.setProcessEnvironment(environment);
    start(pty.slavePath(), {"--clock", "--standard-time"});
    // The last byte holds the offset: +05:45 goes out as 11 half-hours.
    ASSERT_TRUE(pty.waitUntil([](const QByteArray &r) { return r.startsWith("TI") && r.endsWith("\r"); }))
        << pty.received().constData();
    const QList<QByteArray> bytes = pty.received().chopped(1).mid(2).split(',');
    ASSERT_EQ(bytes.size(), 5);
    EXPECT_EQ(bytes[4].toInt() & 63, 11);
    EXPECT_TRUE(waitForError("the local offset +05:45 is no whole number of half-hours")) << errors.constData();
}

TEST_F(Follow, SigtermEndsItCleanlyAtOnce)
{
    PseudoTerminal pty;
    write(nowPlaying(), "Song");
    start(pty.slavePath(), {"--rt", nowPlaying(), "--clock"});
    ASSERT_TRUE(pty.waitUntil([](const QByteArray &r) { return r.contains("RTSong\r"); }));
    follower.terminate();
    ASSERT_TRUE(follower.waitForFinished(3000));
    EXPECT_EQ(follower.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(follower.exitCode(), 0);
    EXPECT_TRUE(follower.readAllStandardOutput().endsWith(" sent\n"));
    EXPECT_EQ(follower.readAllStandardError(), QByteArray());
}

} // namespace
