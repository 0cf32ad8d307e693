#include "link/serial_port.h"
#include "support/pseudo_terminal.h"

#include <QDateTime>
#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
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

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A descriptor of the test's own on a terminal device, as another program would hold it.
class Descriptor
{
public:
    explicit Descriptor(const QString &path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK))
    {
    }
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

termios settingsOf(const QString &path)
{
    const Descriptor terminal(path);
    termios settings {};
    EXPECT_EQ(::tcgetattr(terminal.fd(), &settings), 0) << "tcgetattr on " << qPrintable(path);
    return settings;
}

bool canFlock(const QString &path)
{
    const Descriptor other(path);
    return ::flock(other.fd(), LOCK_EX | LOCK_NB) == 0;
}

// The UUCP lock file that minicom and QSerialPort use for a device: /dev/pts/3 -> LCK..pts_3.
QString lockFilePath(const QString &devicePath)
{
    QString name = devicePath.mid(QStringLiteral("/dev/").size());
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return QStringLiteral("/var/lock/LCK..") + name;
}

QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A lock file planted by the test, removed again whoever left it.
class PlantedLockFile
{
public:
    PlantedLockFile(const QString &path, const QByteArray &contents, std::chrono::hours age = {})
        : m_path(path)
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
        file.write(contents);
        file.setFileTime(QDateTime::currentDateTime().addSecs(-age.count() * 3600),
                         QFileDevice::FileModificationTime);
    }
    ~PlantedLockFile() { QFile::remove(m_path); }
    PlantedLockFile(const PlantedLockFile &) = delete;
    PlantedLockFile &operator=(const PlantedLockFile &) = delete;

private:
    QString m_path;
};

// Another program that stays alive until the test ends.
class LiveProcess
{
public:
    LiveProcess() : m_pid(::fork())
    {
        if (m_pid == 0) {
            ::pause();
            ::_exit(0);
        }
    }
    ~LiveProcess()
    {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    LiveProcess(const LiveProcess &) = delete;
    LiveProcess &operator=(const LiveProcess &) = delete;
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid;
};

pid_t pidOfEndedProcess()
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

// Lock file formats other programs write: text, as minicom and QSerialPort do, and the
// older binary form, the process number as a native four-byte int.
enum class LockFormat { Minicom, QtLockFile, Binary };

QByteArray lockContents(LockFormat format, pid_t pid)
{
    switch (format) {
    case LockFormat::Minicom:
        return QByteArray::number(pid).rightJustified(10, ' ') + '\n';
    case LockFormat::QtLockFile:
        return QByteArray::number(pid) + "\nminicom\n" + QSysInfo::machineHostName().toLocal8Bit() + '\n';
    case LockFormat::Binary:
        break;
    }
    const qint32 binary = pid;
    return QByteArray(reinterpret_cast<const char *>(&binary), sizeof binary);
}

const char *nameOf(LockFormat format)
{
    switch (format) {
    case LockFormat::Minicom:
        return "Minicom";
    case LockFormat::QtLockFile:
        return "QtLockFile";
    case LockFormat::Binary:
        break;
    }
    return "Binary";
}

void PrintTo(LockFormat format, std::ostream *os) { *os << nameOf(format); }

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

class SerialPortLockFile : public ::testing::TestWithParam<LockFormat>
{
protected:
    SerialPortLockFile() { port.setDevice(pty.slavePath()); }

    PseudoTerminal pty;
    SerialPort port;
};

TEST_P(SerialPortLockFile, LockOfALiveProcessRefusesThePort)
{
    const LiveProcess otherProgram;
    const QByteArray contents = lockContents(GetParam(), otherProgram.pid());
    // QSerialPort takes over a lock file it cannot read once it is 30 s old.
    const PlantedLockFile lock(lockFilePath(pty.slavePath()), contents, std::chrono::hours(24));

    const PortResult refusal = port.open();
    ASSERT_FALSE(refusal);
    EXPECT_EQ(refusal.failure()->kind, PortFailureKind::HeldByAnotherProgram);
    const std::string message = describePortFailure(*refusal.failure()).toStdString();
    EXPECT_NE(message.find(pty.slavePath().toStdString()), std::string::npos) << message;
    EXPECT_NE(message.find("held by another program (process " + std::to_string(otherProgram.pid()) + ")"),
              std::string::npos)
        << message;
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(contentsOf(lockFilePath(pty.slavePath())), contents)
        << "the other program's lock was taken over";
    EXPECT_TRUE(pty.received().isEmpty());
}

TEST_P(SerialPortLockFile, LockOfAnEndedProcessIsRemovedAndThePortTaken)
{
    const pid_t ended = pidOfEndedProcess();
    const PlantedLockFile lock(lockFilePath(pty.slavePath()), lockContents(GetParam(), ended));

    const PortResult opened = port.open();
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened.note().toStdString(),
              "\"" + pty.slavePath().toStdString() + "\": removed the stale lock file " +
                  lockFilePath(pty.slavePath()).toStdString() + " (its process " +
                  std::to_string(ended) + " has ended)");
    port.write("MS1\r");
    EXPECT_TRUE(port.close());
    EXPECT_TRUE(pty.waitUntil([](const QByteArray &all) { return all == "MS1\r"; }));
    EXPECT_FALSE(QFile::exists(lockFilePath(pty.slavePath())));
}

INSTANTIATE_TEST_SUITE_P(Formats, SerialPortLockFile,
                         ::testing::Values(LockFormat::Minicom, LockFormat::QtLockFile, LockFormat::Binary),
                         [](const auto &info) { return std::string(nameOf(info.param)); });

// Lock files that name no process: the lock is stale, removed, and the port taken.
struct NoProcessCase {
    const char *name;
    QByteArray contents;
};

void PrintTo(const NoProcessCase &c, std::ostream *os) { *os << c.name; }

class SerialPortStaleLockFile : public ::testing::TestWithParam<NoProcessCase>
{
protected:
    SerialPortStaleLockFile() { port.setDevice(pty.slavePath()); }

    PseudoTerminal pty;
    SerialPort port;
};

TEST_P(SerialPortStaleLockFile, IsRemovedAndThePortTakenWithANote)
{
    const QString lockPath = lockFilePath(pty.slavePath());
    const PlantedLockFile lock(lockPath, GetParam().contents);

    const PortResult opened = port.open();
    ASSERT_TRUE(opened) << describePortFailure(*opened.failure()).toStdString();
    EXPECT_EQ(opened.note().toStdString(), "\"" + pty.slavePath().toStdString() +
                                               "\": removed the stale lock file " +
                                               lockPath.toStdString() + " (it names no process)");
    EXPECT_EQ(contentsOf(lockPath).split('\n').value(0).trimmed(), QByteArray::number(::getpid()))
        << "the port is ours while open";
    port.write("RM\r");
    EXPECT_TRUE(port.close());
    EXPECT_TRUE(pty.waitUntil([](const QByteArray &all) { return all == "RM\r"; }));
    EXPECT_FALSE(QFile::exists(lockPath));
}

INSTANTIATE_TEST_SUITE_P(
    Contents, SerialPortStaleLockFile,
    ::testing::Values(NoProcessCase {"Empty", QByteArray()},
                      NoProcessCase {"Garbage", QByteArray("minicom\nhost\n")},
                      NoProcessCase {"BinaryZero", QByteArray(4, '\0')},
                      NoProcessCase {"NegativeNumber", QByteArray("-5\n")},
                      NoProcessCase {"NumberBeyondAnyProcess", QByteArray("99999999999\n")},
                      NoProcessCase {"OnlyBlanks", QByteArray("    \n\n")}),
    [](const ::testing::TestParamInfo<NoProcessCase> &info) { return std::string(info.param.name); });

// Who opens the port: the test itself (root here), or a child that has dropped to an
// ordinary user, for whom the kernel enforces the exclusive mode.
enum class User { Itself, Ordinary };

// What an open and close of `device` by `user` failed with; nullopt when both worked.
std::optional<PortFailure> openAndCloseAs(User user, const QString &device)
{
    const auto attempt = [&]() -> std::optional<PortFailure> {
        SerialPort port;
        port.setDevice(device);
        if (const PortResult opened = port.open(); !opened)
            return opened.failure();
        return port.close().failure();
    };
    if (user == User::Itself)
        return attempt();
    // The child reports the failure's kind as its exit code (0: none) and its message on a pipe.
    int pipeEnds[2] = {-1, -1};
    EXPECT_EQ(::pipe(pipeEnds), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        const gid_t nogroup = 65534;
        const uid_t nobody = 65534;
        if (::setgroups(0, nullptr) != 0 || ::setresgid(nogroup, nogroup, nogroup) != 0 ||
            ::setresuid(nobody, nobody, nobody) != 0 || ::geteuid() != nobody)
            ::_exit(127);
        const std::optional<PortFailure> failure = attempt();
        if (!failure)
            ::_exit(0);
        const QByteArray message = failure->reason.toUtf8();
        [[maybe_unused]] const auto written = ::write(pipeEnds[1], message.constData(), message.size());
        ::_exit(1 + static_cast<int>(failure->kind));
    }
    ::close(pipeEnds[1]);
    const Descriptor reading(pipeEnds[0]);
    QByteArray message;
    char buffer[512];
    for (ssize_t n; (n = ::read(reading.fd(), buffer, sizeof buffer)) > 0;)
        message.append(buffer, n);
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << "the child ended abnormally";
    const int code = WEXITSTATUS(status);
    EXPECT_NE(code, 127) << "could not drop to an ordinary user";
    if (code == 0)
        return std::nullopt;
    return PortFailure {static_cast<PortFailureKind>(code - 1), device, QString::fromUtf8(message)};
}

bool isExclusive(int fd)
{
    int exclusive = -1;
    EXPECT_EQ(::ioctl(fd, TIOCGEXCL, &exclusive), 0);
    return exclusive != 0;
}

struct ExclusiveCase {
    const char *name;
    User user;
    bool exclusive; // whether the other program holds the port in exclusive mode
};

void PrintTo(const ExclusiveCase &c, std::ostream *os) { *os << c.name; }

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

    const std::optional<PortFailure> outcome = openAndCloseAs(c.user, pty.slavePath());

    if (c.exclusive) {
        EXPECT_EQ(outcome, (PortFailure {PortFailureKind::HeldByAnotherProgram, pty.slavePath(),
                                         "held by another program"}));
        termios after {};
        ASSERT_EQ(::tcgetattr(otherProgram.fd(), &after), 0);
        EXPECT_EQ(::cfgetospeed(&after), speed_t(B1200)) << "the line was configured";
        EXPECT_TRUE(pty.received().isEmpty());
    } else {
        EXPECT_EQ(outcome, std::nullopt) << describePortFailure(*outcome).toStdString();
    }
    EXPECT_EQ(isExclusive(otherProgram.fd()), c.exclusive);
    EXPECT_FALSE(QFile::exists(lockFilePath(pty.slavePath())));
}

INSTANTIATE_TEST_SUITE_P(
    Holders, SerialPortExclusiveMode,
    ::testing::Values(ExclusiveCase {"ExclusiveAsRoot", User::Itself, true},
                      ExclusiveCase {"ExclusiveAsOrdinaryUser", User::Ordinary, true},
                      ExclusiveCase {"SharedAsRoot", User::Itself, false},
                      ExclusiveCase {"SharedAsOrdinaryUser", User::Ordinary, false}),
    [](const ::testing::TestParamInfo<ExclusiveCase> &info) { return std::string(info.param.name); });

// A stale lock file that the user may not remove (another user's, in the sticky lock
// directory) refuses the port with that reason rather than a bare locking error.
TEST(SerialPortStaleLockOfAnotherUser, IsRefusedAndLeft)
{
    PseudoTerminal pty;
    ::chmod(QFile::encodeName(pty.slavePath()).constData(), 0666);
    const QString lockPath = lockFilePath(pty.slavePath());
    const PlantedLockFile lock(lockPath, QByteArray());
    ::chmod(QFile::encodeName(lockPath).constData(), 0600);

    const std::optional<PortFailure> refusal = openAndCloseAs(User::Ordinary, pty.slavePath());
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->kind, PortFailureKind::PermissionDenied);
    EXPECT_TRUE(describePortFailure(*refusal).startsWith("\"" + pty.slavePath() + "\": the stale lock file " +
                                                         lockPath + " (it names no process) cannot be removed: "))
        << describePortFailure(*refusal).toStdString();
    EXPECT_TRUE(QFile::exists(lockPath));
    EXPECT_TRUE(pty.received().isEmpty());
}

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
    [](const ::testing::TestParamInfo<StalledCycleCase> &info) { return std::string(info.param.name); });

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
    [](const ::testing::TestParamInfo<NotAPortCase> &info) { return std::string(info.param.name); });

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
