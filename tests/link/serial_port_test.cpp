#include "link/serial_port.h"
#include "support/pseudo_terminal.h"

#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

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
    PlantedLockFile(const QString &path, const QByteArray &contents) : m_path(path)
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
        file.write(contents);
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

// Lock file formats other programs write.
enum class LockFormat { Minicom, QtLockFile };

QByteArray lockContents(LockFormat format, pid_t pid)
{
    if (format == LockFormat::Minicom)
        return QByteArray::number(pid).rightJustified(10, ' ') + '\n';
    return QByteArray::number(pid) + "\nminicom\n" + QSysInfo::machineHostName().toLocal8Bit() + '\n';
}

const char *nameOf(LockFormat format)
{
    return format == LockFormat::Minicom ? "Minicom" : "QtLockFile";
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
    EXPECT_TRUE(refusal.failure()->message.contains(pty.slavePath())) << refusal.failure()->message.toStdString();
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

TEST_F(SerialPortOnPty, PortHeldWithFlockIsRefused)
{
    const Descriptor otherProgram(pty.slavePath());
    ASSERT_EQ(::flock(otherProgram.fd(), LOCK_EX | LOCK_NB), 0);

    const PortResult refusal = port.open();
    ASSERT_FALSE(refusal);
    EXPECT_EQ(refusal.failure()->kind, PortFailureKind::HeldByAnotherProgram);
    EXPECT_TRUE(refusal.failure()->message.contains(pty.slavePath())) << refusal.failure()->message.toStdString();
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
    const PlantedLockFile lock(lockFilePath(pty.slavePath()), contents);

    const PortResult refusal = port.open();
    ASSERT_FALSE(refusal);
    EXPECT_EQ(refusal.failure()->kind, PortFailureKind::HeldByAnotherProgram);
    EXPECT_TRUE(refusal.failure()->message.contains(pty.slavePath())) << refusal.failure()->message.toStdString();
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(contentsOf(lockFilePath(pty.slavePath())), contents)
        << "the other program's lock was taken over";
}

TEST_P(SerialPortLockFile, LockOfAnEndedProcessDoesNotBlock)
{
    const PlantedLockFile lock(lockFilePath(pty.slavePath()),
                               lockContents(GetParam(), pidOfEndedProcess()));

    ASSERT_TRUE(port.open());
    port.write("MS1\r");
    EXPECT_TRUE(port.close());
    EXPECT_TRUE(pty.waitUntil([](const QByteArray &all) { return all == "MS1\r"; }));
}

INSTANTIATE_TEST_SUITE_P(Formats, SerialPortLockFile,
                         ::testing::Values(LockFormat::Minicom, LockFormat::QtLockFile),
                         [](const auto &info) { return std::string(nameOf(info.param)); });

TEST(SerialPortStuck, WriteThatCannotFinishIsGivenUpOnAndThePortReleased)
{
    // A pseudo-terminal whose master nobody reads, its buffer already full.
    int master = -1;
    int slave = -1;
    char name[256] = {};
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    const Descriptor masterSide(master);
    const Descriptor slaveSide(slave);
    const QString path = QString::fromLocal8Bit(name);
    {
        const Descriptor filler(path);
        const QByteArray block(4096, 'f');
        while (::write(filler.fd(), block.constData(), block.size()) > 0) {
        }
        ASSERT_EQ(errno, EAGAIN);
    }

    SerialPort port;
    port.setDevice(path);
    ASSERT_TRUE(port.open());
    const QByteArray command = "RT" + QByteArray(64, 'x') + '\r';
    const auto start = Clock::now();
    port.write(command);
    const PortResult closed = port.close();
    const auto took = Clock::now() - start;

    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.failure()->kind, PortFailureKind::GaveUpDraining);
    EXPECT_FALSE(port.isOpen());
    // One wait in the write and one in the close, each bounded.
    EXPECT_LT(took, 2 * SerialPort::giveUpAfter(command.size()) + 500ms);
    EXPECT_FALSE(QFile::exists(lockFilePath(path)));
    EXPECT_TRUE(canFlock(path));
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
