#include "link/serial_port.h"
#include "port_test_support.h"
#include "support/case_name.h"
#include "support/pseudo_terminal.h"

#include <QDateTime>
#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace koltar;
using namespace koltar::test;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;


QByteArray everyByteValue()
{
    QByteArray bytes;
    for (int value = 0; value < 256; ++value)
        bytes.append(static_cast<char>(value));
    return bytes;
}

class SerialPortOnPty : public ::testing::Test
{
protected:
    SerialPortOnPty() { port.setDevice(pty.slavePath()); }

    PseudoTerminal pty;
    SerialPort port;
};

TEST_F(SerialPortOnPty, LineIsRaw9600EightNoneOneWithoutFlowControlWhileOpen)
{
    ASSERT_TRUE(port.open());

    const termios line = settingsOf(pty.slavePath());
    EXPECT_EQ(::cfgetospeed(&line), speed_t(B9600));
    EXPECT_EQ(::cfgetispeed(&line), speed_t(B9600));
    EXPECT_EQ(line.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(line.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(line.c_iflag & (IXON | IXOFF | IXANY), 0u);
    EXPECT_EQ(line.c_oflag & OPOST, 0u) << "output processing would change the bytes";
    EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_TRUE(port.close());
}

TEST_F(SerialPortOnPty, WritesArriveExactlyAndInOrder)
{
    const QByteArray first = "RTline\r\n" + everyByteValue();
    const QByteArray second = "PI18,52\r";

    ASSERT_TRUE(port.open());
    EXPECT_TRUE(port.isOpen());
    port.write(first);
    port.write(second);
    EXPECT_TRUE(port.close());
    EXPECT_FALSE(port.isOpen());

    ASSERT_TRUE(pty.waitForClosedOpenings(1));
    ASSERT_EQ(pty.openings().size(), 1u);
    EXPECT_EQ(pty.openings()[0].bytes, first + second);
}

TEST_F(SerialPortOnPty, WriteIsOnTheLineBeforeItReturns)
{
    // "Send PS" pauses between two writes; the first must not wait in a buffer for the close.
    ASSERT_TRUE(port.open());
    port.write("PSKOLTAR  \r");
    EXPECT_TRUE(pty.waitUntil([](const QByteArray &all) { return all == "PSKOLTAR  \r"; }, 2s));
    port.write("DS5\r");
    EXPECT_TRUE(port.close());
    EXPECT_TRUE(pty.waitUntil([](const QByteArray &all) { return all == "PSKOLTAR  \rDS5\r"; }));
}

TEST_F(SerialPortOnPty, WriteWhileClosedIsDropped)
{
    port.write("before any open\r");
    ASSERT_TRUE(port.open());
    port.write("first\r");
    ASSERT_TRUE(port.close());
    port.write("after the close\r");
    ASSERT_TRUE(port.open());
    port.write("second\r");
    ASSERT_TRUE(port.close());

    EXPECT_TRUE(pty.waitUntil([](const QByteArray &all) { return all.endsWith("second\r"); }));
    EXPECT_EQ(pty.received(), "first\rsecond\r");
}

TEST_F(SerialPortOnPty, RepeatedOpenAndCloseAreHarmless)
{
    EXPECT_TRUE(port.close()) << "closing a port that was never open";
    ASSERT_TRUE(port.open());
    EXPECT_TRUE(port.open()) << "opening an open port";
    EXPECT_TRUE(port.isOpen());
    port.write("TA1\r");
    EXPECT_TRUE(port.close());
    EXPECT_TRUE(port.close()) << "closing a closed port";
    EXPECT_FALSE(port.isOpen());

    ASSERT_TRUE(pty.waitForClosedOpenings(1));
    ASSERT_EQ(pty.openings().size(), 1u);
    EXPECT_EQ(pty.openings()[0].bytes, "TA1\r");
}

TEST_F(SerialPortOnPty, LongWriteIsWhollySentBeforeThePortIsReleased)
{
    QByteArray data;
    for (int i = 0; i < 20000; ++i)
        data.append(static_cast<char>(i * 7 % 251));

    ASSERT_TRUE(port.open());
    port.write(data);
    EXPECT_TRUE(port.close());

    // Bytes of one opening were all written before the slave side was closed.
    ASSERT_TRUE(pty.waitForClosedOpenings(1));
    ASSERT_EQ(pty.openings().size(), 1u);
    EXPECT_TRUE(pty.openings()[0].bytes == data)
        << pty.openings()[0].bytes.size() << " of " << data.size() << " bytes, or out of order";
}

TEST_F(SerialPortOnPty, WeHoldThePortWhileOpen)
{
    ASSERT_TRUE(port.open());

    SerialPort second;
    second.setDevice(pty.slavePath());
    const PortResult refusal = second.open();
    ASSERT_FALSE(refusal);
    EXPECT_EQ(refusal.failure()->kind, PortFailureKind::HeldByAnotherProgram);
    EXPECT_TRUE(describePortFailure(*refusal.failure()).contains(pty.slavePath())) << describePortFailure(*refusal.failure()).toStdString();
    EXPECT_FALSE(second.isOpen());
    EXPECT_FALSE(canFlock(pty.slavePath())) << "others using flock must see the port taken";
    EXPECT_EQ(contentsOf(lockFilePath(pty.slavePath())).split('\n').value(0).trimmed(),
              QByteArray::number(::getpid()));

    ASSERT_TRUE(port.close());
    EXPECT_TRUE(canFlock(pty.slavePath()));
    EXPECT_FALSE(QFile::exists(lockFilePath(pty.slavePath())));
    EXPECT_TRUE(second.open()) << "released, the port can be taken again";
    EXPECT_TRUE(second.close());
}

// The system would cut the name at the NUL and open, and lock, the device named before it.
TEST_F(SerialPortOnPty, ANameHoldingANulIsRefusedAndNothingIsOpened)
{
    port.setDevice(pty.slavePath() + QChar(u'\0') + "junk");
    const PortResult refused = port.open();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.failure()->reason.toStdString(),
              "the name holds a NUL character (U+0000), which no device name can");
    EXPECT_FALSE(port.isOpen());
    port.write("RTnot for the cut name\r");
    EXPECT_TRUE(port.close());
    EXPECT_FALSE(QFile::exists(lockFilePath(pty.slavePath())));

    // One cycle under the right name afterwards: the reader sees openings in order.
    port.setDevice(pty.slavePath());
    ASSERT_TRUE(port.open());
    port.write("RTright\r");
    ASSERT_TRUE(port.close());
    ASSERT_TRUE(pty.waitForClosedOpenings(1));
    ASSERT_EQ(pty.openings().size(), 1u) << "the cut name was opened";
    EXPECT_EQ(pty.openings()[0].bytes, "RTright\r");
}

TEST_F(SerialPortOnPty, PortHeldWithFlockIsRefused)
{
    const Descriptor otherProgram(pty.slavePath());
    ASSERT_EQ(::flock(otherProgram.fd(), LOCK_EX | LOCK_NB), 0);

    const PortResult refusal = port.open();
    ASSERT_FALSE(refusal);
    EXPECT_EQ(refusal.failure()->kind, PortFailureKind::HeldByAnotherProgram);
    EXPECT_TRUE(describePortFailure(*refusal.failure()).contains(pty.slavePath())) << describePortFailure(*refusal.failure()).toStdString();
    EXPECT_FALSE(port.isOpen());
}

// What holds the port besides the other program's descriptor.
enum class Claim { None, Flock, LockFile };

struct ExclusiveCase {
    const char *name;
    User user;
    bool exclusive; // whether the other program holds the port in exclusive mode
    Claim claim;
    const char *reason; // of the refusal; "%1" is the other program's process; null: no refusal
};

void PrintTo(const ExclusiveCase &c, std::ostream *os) { *os << c.name; }

// Exclusive mode that no live program's lock backs, as a program killed in its cycle leaves it.
const char *const leftInExclusiveMode =
    "in exclusive mode, but no running program holds its lock file or flock: a program that was "
    "killed may have left it so; it ends when every program with the port open has closed it";

class SerialPortExclusiveMode : public ::testing::TestWithParam<ExclusiveCase>
{
protected:
    // Anyone may open the test's pseudo-terminal, so that only the exclusive mode can refuse.
    SerialPortExclusiveMode() { ::chmod(QFile::encodeName(pty.slavePath()).constData(), 0666); }

    PseudoTerminal pty;
};

TEST_P(SerialPortExclusiveMode, PortOfAnotherProgramIsRefusedAndItsModeKept)
{
    const ExclusiveCase &c = GetParam();
    const Descriptor otherProgram(pty.slavePath());
    ASSERT_GE(otherProgram.fd(), 0);
    termios line {};
    ASSERT_EQ(::tcgetattr(otherProgram.fd(), &line), 0);
    ::cfsetospeed(&line, B1200);
    ::cfsetispeed(&line, B1200);
    ASSERT_EQ(::tcsetattr(otherProgram.fd(), TCSANOW, &line), 0);
    if (c.exclusive) {
        ASSERT_EQ(::ioctl(otherProgram.fd(), TIOCEXCL), 0);
    }
    if (c.claim == Claim::Flock) {
        ASSERT_EQ(::flock(otherProgram.fd(), LOCK_EX | LOCK_NB), 0);
    }
    const LiveProcess otherProcess;
    std::optional<PlantedLockFile> lock;
    if (c.claim == Claim::LockFile)
        lock.emplace(lockFilePath(pty.slavePath()), lockContents(LockFormat::Padded, otherProcess.pid()));

    const std::optional<PortFailure> outcome = openAndCloseAs(c.user, pty.slavePath());

    if (c.reason) {
        EXPECT_EQ(outcome, (PortFailure {PortFailureKind::HeldByAnotherProgram, pty.slavePath(),
                                         QString::fromLatin1(c.reason).arg(otherProcess.pid())}));
        termios after {};
        ASSERT_EQ(::tcgetattr(otherProgram.fd(), &after), 0);
        EXPECT_EQ(::cfgetospeed(&after), speed_t(B1200)) << "the line was configured";
        EXPECT_TRUE(pty.received().isEmpty());
    } else {
        EXPECT_EQ(outcome, std::nullopt) << describePortFailure(*outcome).toStdString();
    }
    EXPECT_EQ(isExclusive(otherProgram.fd()), c.exclusive);
    EXPECT_EQ(QFile::exists(lockFilePath(pty.slavePath())), c.claim == Claim::LockFile);
}

INSTANTIATE_TEST_SUITE_P(
    Holders, SerialPortExclusiveMode,
    ::testing::Values(
        ExclusiveCase {"ExclusiveWithFlockAsRoot", User::Itself, true, Claim::Flock, "held by another program"},
        ExclusiveCase {"ExclusiveWithFlockAsOrdinaryUser", User::Ordinary, true, Claim::Flock, "held by another program"},
        ExclusiveCase {"ExclusiveWithLockFileAsRoot", User::Itself, true, Claim::LockFile,
                       "held by another program (process %1)"},
        ExclusiveCase {"ExclusiveWithLockFileAsOrdinaryUser", User::Ordinary, true, Claim::LockFile,
                       "held by another program (process %1)"},
        ExclusiveCase {"ExclusiveAloneAsRoot", User::Itself, true, Claim::None, leftInExclusiveMode},
        ExclusiveCase {"ExclusiveAloneAsOrdinaryUser", User::Ordinary, true, Claim::None, leftInExclusiveMode},
        ExclusiveCase {"SharedAsRoot", User::Itself, false, Claim::None, nullptr},
        ExclusiveCase {"SharedAsOrdinaryUser", User::Ordinary, false, Claim::None, nullptr}),
    caseName);

// The cycle holds the port in exclusive mode and ends it on close, while another program keeps
// the port open (the virtual encoder does, a monitoring program would). Exclusive mode that a
// program opening the port during the cycle sets is that program's, and stays while it has the
// port open.
struct OtherProgramCase {
    const char *name;
    bool opensDuringTheCycle; // else it has the port open from before the cycle
    bool setsExclusiveMode;
    bool closesBeforeTheCycleEnds;
    bool exclusiveAfter;
};

void PrintTo(const OtherProgramCase &c, std::ostream *os) { *os << c.name; }

class SerialPortExclusiveModeOfTheCycle : public ::testing::TestWithParam<OtherProgramCase>
{
protected:
    SerialPortExclusiveModeOfTheCycle() { port.setDevice(pty.slavePath()); }

    PseudoTerminal pty;
    SerialPort port;
};

TEST_P(SerialPortExclusiveModeOfTheCycle, EndsWithTheCycleUnlessAnotherProgramSetIt)
{
    const OtherProgramCase &c = GetParam();
    std::optional<Descriptor> otherProgram;
    if (!c.opensDuringTheCycle)
        otherProgram.emplace(pty.slavePath());

    ASSERT_TRUE(port.open());
    port.write("PSKOLTAR  \r");
    // In the pause between PS and DS; root opens through exclusive mode.
    if (c.opensDuringTheCycle)
        otherProgram.emplace(pty.slavePath());
    ASSERT_GE(otherProgram->fd(), 0);
    EXPECT_TRUE(isExclusive(otherProgram->fd())) << "the cycle holds the port in exclusive mode";
    if (c.setsExclusiveMode) {
        ASSERT_EQ(::ioctl(otherProgram->fd(), TIOCEXCL), 0);
    }
    if (c.closesBeforeTheCycleEnds)
        otherProgram.reset();
    port.write("DS5\r");
    ASSERT_TRUE(port.close());

    const Descriptor afterwards(pty.slavePath());
    EXPECT_EQ(isExclusive(afterwards.fd()), c.exclusiveAfter);
    EXPECT_FALSE(QFile::exists(lockFilePath(pty.slavePath())));
    EXPECT_TRUE(pty.waitUntil([](const QByteArray &all) { return all == "PSKOLTAR  \rDS5\r"; }));
}

INSTANTIATE_TEST_SUITE_P(
    Others, SerialPortExclusiveModeOfTheCycle,
    ::testing::Values(OtherProgramCase {"HoldsThePortFromBefore", false, false, false, false},
                      OtherProgramCase {"OpensItAndSetsExclusiveMode", true, true, false, true},
                      OtherProgramCase {"OpensItAndLooks", true, false, true, false},
                      OtherProgramCase {"SetsExclusiveModeAndEndsWithoutClearingIt", true, true, true, false}),
    caseName);


// A send cycle on a line whose output another program has stopped: nothing can leave.
struct StalledCycleCase {
    const char *name;
    std::vector<QByteArray> commands; // written in one cycle, the caller pausing between them
    std::chrono::milliseconds pause;
};

void PrintTo(const StalledCycleCase &c, std::ostream *os) { *os << c.name; }

class SerialPortStalledCycle : public ::testing::TestWithParam<StalledCycleCase> {};

TEST_P(SerialPortStalledCycle, GivesUpOnceWithinTheCyclesBound)
{
    const StalledCycleCase &c = GetParam();
    PseudoTerminal pty;
    const Descriptor otherProgram(pty.slavePath());
    ASSERT_EQ(::tcflow(otherProgram.fd(), TCOOFF), 0);

    SerialPort port;
    port.setDevice(pty.slavePath());
    port.setDriverAllowance(100ms);
    ASSERT_TRUE(port.open());
    qint64 cycleBytes = 0;
    std::chrono::milliseconds pauses {};
    const auto start = Clock::now();
    for (std::size_t i = 0; i < c.commands.size(); ++i) {
        if (i > 0) {
            std::this_thread::sleep_for(c.pause);
            pauses += c.pause;
        }
        port.write(c.commands[i]);
        cycleBytes += c.commands[i].size();
    }
    const PortResult closed = port.close();
    const auto took = Clock::now() - start;

    ASSERT_FALSE(closed);
    EXPECT_EQ(*closed.failure(), (PortFailure {PortFailureKind::GaveUpDraining, pty.slavePath(),
                                               "gave up: the line did not drain"}));
    EXPECT_FALSE(port.isOpen());
    // One bound for the whole cycle, the caller's pauses aside; not reached before the first
    // command's own bound.
    EXPECT_LT(took, port.giveUpAfter(cycleBytes) + pauses + 300ms);
    EXPECT_GT(took, port.giveUpAfter(c.commands.front().size()) - 50ms);
    EXPECT_FALSE(QFile::exists(lockFilePath(pty.slavePath())));
    EXPECT_TRUE(canFlock(pty.slavePath()));

    // The bytes given up on are gone, not held back for when the line moves again.
    ASSERT_EQ(::tcflow(otherProgram.fd(), TCOON), 0);
    EXPECT_FALSE(pty.waitUntil([](const QByteArray &all) { return !all.isEmpty(); }, 300ms))
        << pty.received().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cycles, SerialPortStalledCycle,
    ::testing::Values(StalledCycleCase {"FiveBytes", {"PT10\r"}, {}},
                      StalledCycleCase {"LongestRadiotext", {"RT" + QByteArray(64, 'x') + '\r'}, {}},
                      StalledCycleCase {"NameAndSpeedWithPause", {"PSKOLTAR  \r", "DS5\r"}, 50ms},
                      StalledCycleCase {"PauseLongerThanTheBound", {"PSKOLTAR  \r", "DS5\r"}, 300ms}),
    caseName);

// A stop asked for while a cycle waits for its line (a program told to end): a line that does
// not move is let go of at once, exclusive mode and locks with it; one that moves still ends
// its command whole.
TEST(SerialPortStoppedCycle, LetsAStalledLineGoAtOnceAndEndsAMovingLinesCommandWhole)
{
    const QByteArray command = "RT" + QByteArray(64, 'x') + '\r';
    for (const bool stalled : {true, false}) {
        SCOPED_TRACE(stalled ? "stalled line" : "moving line");
        PseudoTerminal pty;
        const Descriptor otherProgram(pty.slavePath());
        if (stalled) {
            ASSERT_EQ(::tcflow(otherProgram.fd(), TCOOFF), 0);
        }
        // The stop is asked the first time the cycle waits for its line: on a stalled line the
        // write itself waits, as the bytes find no room.
        std::optional<Clock::time_point> stoppedAt;
        const CycleWait wait = [&](std::chrono::milliseconds) {
            if (!stoppedAt)
                stoppedAt = Clock::now();
            return false;
        };
        SerialPort port;
        port.setDevice(pty.slavePath());
        ASSERT_TRUE(port.open(wait));
        port.write(command);
        const PortResult closed = port.close();
        const auto ended = Clock::now();

        EXPECT_FALSE(port.isOpen());
        EXPECT_FALSE(QFile::exists(lockFilePath(pty.slavePath())));
        EXPECT_FALSE(isExclusive(otherProgram.fd()));
        if (stalled) {
            ASSERT_FALSE(closed);
            EXPECT_EQ(closed.failure()->kind, PortFailureKind::GaveUpDraining);
            // The bytes' line time and the stop's allowance of 100 ms, not the cycle's own bound.
            ASSERT_TRUE(stoppedAt) << "the cycle never waited for its line";
            const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(ended - *stoppedAt);
            EXPECT_LT(took, port.giveUpAfter(command.size()) - 300ms) << took.count() << " ms";
        } else {
            EXPECT_TRUE(closed) << closed.failure()->reason.toStdString();
            EXPECT_TRUE(pty.waitUntil([&](const QByteArray &all) { return all == command; }))
                << pty.received().toStdString();
        }
    }
}

// Giving up on a line that does not drain takes nothing away from what other programs wrote
// to it: here another program's bytes fill the line that nobody reads.
TEST(SerialPortGivingUp, LeavesOtherProgramsBytesOnTheLine)
{
    int master = -1;
    int slave = -1;
    char name[256] = {};
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    const Descriptor masterSide(master);
    const Descriptor slaveSide(slave);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    const Descriptor otherProgram(QString::fromLocal8Bit(name));
    const std::optional<qint64> written = fillTheLine(otherProgram.fd());
    ASSERT_TRUE(written) << std::strerror(errno);

    SerialPort port;
    port.setDevice(QString::fromLocal8Bit(name));
    port.setDriverAllowance(100ms);
    ASSERT_TRUE(port.open());
    port.write("RT" + QByteArray(64, 'x') + '\r');
    const PortResult closed = port.close();
    ASSERT_FALSE(closed);
    EXPECT_EQ(*closed.failure(), (PortFailure {PortFailureKind::GaveUpDraining, port.device(),
                                               "gave up: the line did not drain"}));

    QByteArray onTheLine;
    char buffer[4096];
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;)
        onTheLine.append(buffer, n);
    EXPECT_EQ(onTheLine.size(), *written);
    EXPECT_EQ(onTheLine.count('o'), *written);
}

// The caller's own time between writes is not spent from the cycle's bound: a line that moves
// gets every byte however long the caller pauses.
TEST_F(SerialPortOnPty, PauseLongerThanTheBoundLosesNoBytes)
{
    port.setDriverAllowance(100ms);
    ASSERT_TRUE(port.open());
    port.write("PSKOLTAR  \r");
    std::this_thread::sleep_for(port.giveUpAfter(15) + 100ms);
    port.write("DS5\r");
    EXPECT_TRUE(port.close());
    EXPECT_TRUE(pty.waitUntil([](const QByteArray &all) { return all == "PSKOLTAR  \rDS5\r"; }));
}

struct NotAPortCase {
    const char *name;
    std::function<QString(const QTemporaryDir &)> device;
    PortFailureKind kind;
};

void PrintTo(const NotAPortCase &c, std::ostream *os) { *os << c.name; }

class SerialPortNotAPort : public ::testing::TestWithParam<NotAPortCase> {};

TEST_P(SerialPortNotAPort, OpenFailsWithAMessageAndNothingIsWritten)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString regularFile = dir.filePath(QStringLiteral("regular"));
    {
        QFile file(regularFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("untouched");
    }

    SerialPort port;
    port.setDevice(GetParam().device(dir));
    const PortResult failure = port.open();
    ASSERT_FALSE(failure);
    EXPECT_EQ(failure.failure()->kind, GetParam().kind);
    EXPECT_FALSE(port.isOpen());
    port.write("RTnot for a file\r");
    EXPECT_TRUE(port.close());
    EXPECT_EQ(contentsOf(regularFile), "untouched");
}

INSTANTIATE_TEST_SUITE_P(
    Names, SerialPortNotAPort,
    ::testing::Values(
        NotAPortCase {"RegularFile", [](const QTemporaryDir &dir) { return dir.filePath("regular"); }, PortFailureKind::NotASerialDevice},
        NotAPortCase {"Directory", [](const QTemporaryDir &dir) { return dir.path(); }, PortFailureKind::NotASerialDevice},
        NotAPortCase {"InitialPortBoxText", [](const QTemporaryDir &) { return QStringLiteral("select"); }, PortFailureKind::NoSuchDevice},
        NotAPortCase {"EmptyName", [](const QTemporaryDir &) { return QString(); }, PortFailureKind::NoSuchDevice},
        NotAPortCase {"MissingPath", [](const QTemporaryDir &dir) { return dir.filePath("ttyUSB9"); }, PortFailureKind::NoSuchDevice},
        NotAPortCase {"CharacterDeviceNoTerminal",
                      [](const QTemporaryDir &) { return QStringLiteral("/dev/null"); }, PortFailureKind::NotASerialDevice}),
    caseName);

// A device that is no serial line is never opened: opening some (a watchdog) acts.
TEST(SerialPortOtherDevice, IsRefusedWithoutBeingOpened)
{
    QTemporaryDir dir;
    const QByteArray node = QFile::encodeName(dir.filePath(QStringLiteral("watchdog")));
    // A private node of the null device, so that no one else's opens are seen.
    if (::mknod(node.constData(), S_IFCHR | 0600, makedev(1, 3)) != 0)
        GTEST_SKIP() << "mknod needs root";
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, node.constData(), IN_OPEN), 0);

    SerialPort port;
    port.setDevice(QFile::decodeName(node));
    EXPECT_FALSE(port.open());
    char events[4096];
    EXPECT_LT(::read(watch, events, sizeof events), 0) << "the device was opened";
    ::close(watch);
}

} // namespace
