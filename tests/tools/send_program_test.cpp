// koltar-send as a process against a pseudo-terminal: the bytes that arrive,
// the exit statuses, and that a refused value opens nothing.

#include "support/case_name.h"
#include "support/pseudo_terminal.h"
#include "tools/send_program.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

struct RunCase {
    const char *name;
    QStringList arguments; // "PTY" stands for the pseudo-terminal, "INI" for the settings file
    QByteArray settings;   // koltar.ini, with "PTY" for the pseudo-terminal
    int exitCode;
    QByteArray bytes;      // what reaches the pseudo-terminal
    const char *standardErrorHolds; // empty: nothing on standard error
};

void PrintTo(const RunCase &c, std::ostream *os) { *os << c.name; }

class SendProgram : public ::testing::TestWithParam<RunCase> {};

TEST_P(SendProgram, ExitsWithItsStatusAndSendsExactlyTheBytes)
{
    const RunCase &c = GetParam();
    PseudoTerminal pty;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString ini = dir.filePath("koltar.ini");
    if (!c.settings.isNull()) {
        QFile file(ini);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(c.settings).replace("PTY", pty.slavePath().toUtf8()));
    }
    QStringList arguments = c.arguments;
    arguments.replaceInStrings(QRegularExpression("^PTY$"), pty.slavePath());
    arguments.replaceInStrings(QRegularExpression("^INI$"), ini);

    const ProgramRun run = runSendProgram(arguments, dir.path());

    EXPECT_EQ(run.exitCode, c.exitCode) << run.standardError.constData();
    if (c.bytes.isEmpty()) {
        ASSERT_TRUE(pty.catchUp());
        EXPECT_TRUE(pty.openings().empty()) << "a refused or failed send opened the port";
    } else {
        EXPECT_TRUE(pty.waitUntil([&](const QByteArray &received) { return received == c.bytes; }))
            << pty.received().toStdString();
        EXPECT_TRUE(pty.waitForClosedOpenings(1));
        EXPECT_EQ(pty.openings().size(), 1u);
    }
    if (*c.standardErrorHolds == '\0') {
        EXPECT_EQ(run.standardError, QByteArray());
    } else {
        EXPECT_TRUE(run.standardError.contains(c.standardErrorHolds)) << run.standardError.constData();
        EXPECT_EQ(run.standardError.count('\n'), run.standardError.count("koltar-send: "))
            << "one line a message";
        for (const char byte : run.standardError)
            EXPECT_TRUE(byte == '\n' || static_cast<unsigned char>(byte) >= 0x20) << "control byte " << int(byte);
    }
    if (c.exitCode == 0 && !arguments.contains("--dry-run") && !arguments.contains("--verbose")) {
        EXPECT_EQ(run.standardOutput, QByteArray()) << "nothing printed on success";
    }
}

const QByteArray firstModel = "[Device]\r\nType=KOLTAR1 (16f628a)\r\n";
const QByteArray overOneMebibyte = "[Serial]\r\nPort=PTY\r\n;" + QByteArray(1024 * 1024, ' ');
const QByteArray portWithANul = QByteArray("[Serial]\r\nPort=PTY") + '\0' + QByteArray("junk\r\n");

INSTANTIATE_TEST_SUITE_P(
    Table, SendProgram,
    ::testing::Values(
        RunCase {"rt converted", {"--port", "PTY", "rt", "Motörhead"}, {}, 0, "RTMot\x97rhead\r", ""},
        RunCase {"rt replacement reported", {"--port", "PTY", "rt", "Hit \U0001F3B5!"}, {}, 0, "RTHit !\r",
                 "koltar-send: \"\U0001F3B5\" (U+1F3B5) has no RDS code: sent as \" \""},
        RunCase {"rt raw UTF-8", {"--raw", "--port", "PTY", "rt", "Beyoncé"}, {}, 0, "RTBeyonc\xc3\xa9\r", ""},
        RunCase {"rt UTF-8 as the settings file asks", {"--port", "PTY", "rt", "Beyoncé"},
                 "[Device]\r\nCharset=utf-8\r\n", 0, "RTBeyonc\xc3\xa9\r", ""},
        RunCase {"pt by its RBDS name as the settings file asks", {"--port", "PTY", "pt", "Top 40"},
                 "[Device]\r\nProgrammeTypes=RBDS\r\n", 0, "PT9\r", ""},
        RunCase {"port from the settings file", {"ta", "on"}, "[Serial]\r\nPort=PTY\r\n", 0, "TA1\r", ""},
        RunCase {"ta on while the settings file has TP off", {"ta", "on"}, "[Serial]\r\nPort=PTY\r\n[TP]\r\nEnable=False\r\n",
                 0, "TA1\r", "koltar-send: TA on while TP is off (as the settings file has it): receivers read it as "
                              "another station's traffic announcement"},
        RunCase {"--settings names another file", {"--settings", "INI", "recall"}, "[Serial]\r\nPort=PTY\r\n", 0, "RM\r", ""},
        RunCase {"--port wins over the settings file", {"--port", "PTY", "store"}, "[Serial]\r\nPort=/dev/koltar-none\r\n", 0, "SM\r", ""},
        RunCase {"af", {"--port", "PTY", "af", "--local", "98,0", "99.1"}, {}, 0, "AF226,105,116,205,205,205,205,205\r", ""},
        RunCase {"verbose", {"--verbose", "--port", "PTY", "pi", "F000"}, {}, 0, "PI240,0\r", ""},
        RunCase {"refused value", {"--port", "PTY", "pt", "Rock"}, {}, 1, {}, "koltar-send: programme type \"Rock\""},
        RunCase {"refused by the model of the settings file", {"--port", "PTY", "ps", QString(33, 'x')}, firstModel, 1, {},
                 "takes at most 32"},
        RunCase {"af refused by the model", {"--port", "PTY", "af", "off"}, firstModel, 1, {}, "takes no AF list"},
        RunCase {"pages refused by the model", {"--port", "PTY", "ps", "--pages", "1", "2", "3", "4", "5", "6", "7"},
                 firstModel, 1, {}, "7 PS pages"},
        RunCase {"usage", {"--port", "PTY"}, {}, 1, {}, "no command given"},
        RunCase {"no port anywhere", {"rt", "A"}, {}, 1, {}, "no port: give --port PORT"},
        RunCase {"dry run opens nothing", {"--dry-run", "--port", "PTY", "ps", "HI"}, {}, 0, {}, ""},
        RunCase {"no such device", {"--port", "/dev/koltar-none", "rt", "A"}, {}, 2, {},
                 "koltar-send: cannot open \"/dev/koltar-none\": no such device"},
        RunCase {"not a serial device", {"--port", "/dev/null", "rt", "A"}, {}, 2, {}, "not a serial port"},
        RunCase {"port named with a line break and a terminal escape", {"--port", "/dev/koltar\nnone\x1b[31m", "rt", "A"},
                 {}, 2, {}, "koltar-send: cannot open \"/dev/koltar\\nnone\\x1b[31m\": no such device"},
        RunCase {"text with a line break", {"--port", "PTY", "rt", "A\nB"}, {}, 1, {}, "RT \"A\\nB\": holds a control character"},
        RunCase {"settings file over 1 MiB", {"rt", "A"}, overOneMebibyte, 1, {},
                 "koltar.ini\": larger than the 1 MiB a settings file may hold"},
        RunCase {"dry run with a settings file over 1 MiB", {"--dry-run", "rt", "A"}, overOneMebibyte, 1, {},
                 "larger than the 1 MiB a settings file may hold"},
        RunCase {"dry run with an unreadable settings file", {"--dry-run", "--settings", ".", "ti"}, {}, 1, {},
                 "settings file \".\": Cannot read \".\": a folder, not a regular file"},
        RunCase {"stored port holding a NUL", {"rt", "A"}, portWithANul, 1, {}, "\\x00junk\" of \"koltar.ini\": the name holds a NUL"},
        RunCase {"empty --port", {"--port", "", "rt", "A"}, "[Serial]\r\nPort=PTY\r\n", 1, {}, "--port \"\": give a device"},
        RunCase {"text that looks like help", {"--port", "PTY", "rt", "--help"}, {}, 0, "RT--help\r", ""},
        RunCase {"text after -- that looks like an option", {"--port", "PTY", "ps", "--", "--rolling"}, {}, 0,
                 "PS--rolling\rDS2,1\r", ""},
        RunCase {"page that looks like an option", {"--port", "PTY", "ps", "--pages", "A", "--dry-run"}, {}, 1, {},
                 "PS page 2 \"--dry-run\": 9 bytes"},
        RunCase {"help after follow", {"--port", "PTY", "follow", "--help"}, {}, 1, {}, "follow: unexpected \"--help\""}),
    caseName);

TEST(SendProgramOutput, DryRunPrintsTheEscapedBytesAndHelpTheUsage)
{
    const ProgramRun dryRun = runSendProgram({"--dry-run", "ps", "Caf\u00e9", "--speed", "1.5"});
    EXPECT_EQ(dryRun.exitCode, 0);
    EXPECT_EQ(dryRun.standardOutput, "PSCaf\\x82\\r\nDS3,1\\r\n");

    const ProgramRun help = runSendProgram({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.standardOutput.startsWith("Usage: koltar-send"));
}

// A relative path names a file under the working directory, not under /dev.
TEST(SendProgramPort, RelativePathIsTakenFromTheWorkingDirectory)
{
    PseudoTerminal pty;
    QTemporaryDir dir;
    ASSERT_TRUE(QFile::link(pty.slavePath(), dir.filePath("port")));
    const ProgramRun run = runSendProgram({"--port", "./port", "rt", "A"}, dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.standardError.constData();
    EXPECT_TRUE(pty.waitUntil([](const QByteArray &received) { return received == "RTA\r"; }));
}

// The clock of the zone that TZ names, whatever the machine's: UTC with the offset.
TEST(SendProgramOutput, StandardTimeIsUtcWithTheOffsetOfTheZone)
{
    struct Case {
        const char *zone;
        int offsetByte; // sign and half-hours
        const char *noteHolds; // empty: no note
    };
    const Case cases[] = {
        {"Asia/Kolkata", 11, ""},
        {"Pacific/Marquesas", 0x20 | 19, ""}, // -09:30
        {"Asia/Kathmandu", 11, "the local offset +05:45 is no whole number of half-hours"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.zone);
        ASSERT_TRUE(QTimeZone(c.zone).isValid()) << "install the Debian package tzdata";
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("TZ", c.zone);
        program.setProcessEnvironment(environment);
        const QDateTime before = QDateTime::currentDateTimeUtc();
        program.start(sendProgramPath(), {"--dry-run", "ti", "--standard-time"});
        program.closeWriteChannel();
        ASSERT_TRUE(program.waitForFinished(30000));
        const QDateTime after = QDateTime::currentDateTimeUtc();
        EXPECT_EQ(program.exitCode(), 0);
        const QByteArray printed = program.readAllStandardOutput();
        const QRegularExpressionMatch ti =
            QRegularExpression("^TI(\\d+),(\\d+),(\\d+),(\\d+),(\\d+)\\\\r\n$").match(QString::fromUtf8(printed));
        ASSERT_TRUE(ti.hasMatch()) << printed.constData();
        int b[5];
        for (int i = 0; i < 5; ++i)
            b[i] = ti.captured(i + 1).toInt();
        // The fields of group 4A: MJD 17 bits, hour 5, minute 6, offset sign 1 and 5.
        const int mjd = (b[0] << 15) | (b[1] << 7) | (b[2] >> 1);
        const QDateTime sent(QDate::fromJulianDay(mjd + 2400001),
                             QTime(((b[2] & 1) << 4) | (b[3] >> 4), ((b[3] & 15) << 2) | (b[4] >> 6)),
                             QTimeZone::utc());
        const auto toMinute = [](const QDateTime &t) { return t.addSecs(-t.time().second()).addMSecs(-t.time().msec()); };
        EXPECT_GE(sent, toMinute(before));
        EXPECT_LE(sent, toMinute(after));
        EXPECT_EQ(b[4] & 63, c.offsetByte);
        const QByteArray errors = program.readAllStandardError();
        if (*c.noteHolds == '\0') {
            EXPECT_EQ(errors, QByteArray());
        } else {
            EXPECT_TRUE(errors.startsWith(QByteArray("koltar-send: ") + c.noteHolds)) << errors.constData();
            EXPECT_EQ(errors.count('\n'), 1);
        }
    }
}

TEST(SendProgramCycle, PsAndItsDsGoInOneOpeningAQuarterSecondApart)
{
    PseudoTerminal pty;
    const ProgramRun run = runSendProgram({"--port", pty.slavePath(), "ps", "HELLO WORLD", "--speed", "2"});
    ASSERT_EQ(run.exitCode, 0) << run.standardError.constData();
    ASSERT_TRUE(pty.waitForClosedOpenings(1));
    const auto openings = pty.openings();
    ASSERT_EQ(openings.size(), 1u);
    EXPECT_EQ(openings[0].bytes, "PSHELLO WORLD\rDS4,1\r");
    const auto chunks = pty.chunks();
    ASSERT_GE(chunks.size(), 2u);
    EXPECT_GE(chunks.back().arrival - chunks.front().arrival, 240ms);
}

// Holds the device as another program would, with flock.
class PortHolder
{
public:
    explicit PortHolder(const QString &path)
        : m_fd(::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC))
    {
        EXPECT_EQ(::flock(m_fd, LOCK_EX | LOCK_NB), 0);
    }
    ~PortHolder() { release(); }
    void release()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

TEST(SendProgramCycle, APortHeldByAnotherProgramIsTriedAgainForTheWait)
{
    PseudoTerminal pty;
    {
        PortHolder holder(pty.slavePath());
        const ProgramRun refused = runSendProgram({"--wait", "0.3", "--port", pty.slavePath(), "rt", "A"});
        EXPECT_EQ(refused.exitCode, 2);
        EXPECT_TRUE(refused.standardError.contains("held by another program")) << refused.standardError.constData();
    }

    auto holder = std::make_unique<PortHolder>(pty.slavePath());
    ASSERT_TRUE(pty.catchUp());
    const std::size_t before = pty.opens();
    QProcess program;
    program.start(sendProgramPath(), {"--wait", "10", "--port", pty.slavePath(), "rt", "B"});
    ASSERT_TRUE(program.waitForStarted());
    ASSERT_TRUE(pty.waitForOpens(before + 3)) << "the program never tried the held port again";
    EXPECT_EQ(program.state(), QProcess::Running) << "gave up while the port was held";
    holder.reset();
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().constData();
    EXPECT_TRUE(pty.waitUntil([](const QByteArray &received) { return received.endsWith("RTB\r"); }));
}

TEST(SendProgramCycle, BytesThatCannotLeaveEndWithStatus3)
{
    int master = -1;
    int slave = -1;
    char name[256] = {};
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    // Nobody reads the master: once its buffer is full, nothing more leaves.
    const int filler = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_TRUE(fillTheLine(filler)) << std::strerror(errno);
    ::close(filler);

    const ProgramRun run = runSendProgram({"--port", QString::fromLocal8Bit(name), "rt", QString(64, 'x')});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_TRUE(run.standardError.startsWith("koltar-send: the bytes did not leave in time"))
        << run.standardError.constData();
    ::close(slave);
    ::close(master);
}

} // namespace
