// The serial layer's UUCP lock files: other programs' locks are honoured whatever name the port
// is opened by, stale ones are removed, and what cannot be read is left alone.

#include "link/serial_port.h"
#include "port_test_support.h"
#include "support/case_name.h"
#include "support/pseudo_terminal.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace koltar;
using namespace koltar::test;

namespace {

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
                         ::testing::Values(LockFormat::Padded, LockFormat::Minicom, LockFormat::QtLockFile,
                                           LockFormat::Binary),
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
    caseName);

// Other names of one device: the chain of links udev makes under /dev/serial/by-id, the
// virtual encoder's single link, and the kernel's own name.
struct DeviceNameCase {
    const char *name;
    std::function<QString(const QTemporaryDir &, const QString &node)> nameFor;
};

void PrintTo(const DeviceNameCase &c, std::ostream *os) { *os << c.name; }

QString linkTo(const QString &target, const QString &link)
{
    QDir().mkpath(QFileInfo(link).path());
    EXPECT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0)
        << qPrintable(link);
    return link;
}

class SerialPortDeviceNames : public ::testing::TestWithParam<DeviceNameCase>
{
protected:
    SerialPortDeviceNames() { port.setDevice(GetParam().nameFor(dir, pty.slavePath())); }

    PseudoTerminal pty;
    QTemporaryDir dir;
    SerialPort port;
};

TEST_P(SerialPortDeviceNames, ALiveLockUnderTheKernelNameRefusesThePort)
{
    const LiveProcess terminal;
    const QByteArray contents = lockContents(LockFormat::Minicom, terminal.pid());
    const PlantedLockFile lock(lockFilePath(pty.slavePath()), contents);

    const PortResult refusal = port.open();
    ASSERT_FALSE(refusal) << "sent into the session of the program holding " << pty.slavePath().toStdString();
    EXPECT_EQ(*refusal.failure(),
              (PortFailure {PortFailureKind::HeldByAnotherProgram, port.device(),
                            QStringLiteral("held by another program (process %1)").arg(terminal.pid())}));
    EXPECT_EQ(contentsOf(lockFilePath(pty.slavePath())), contents);
    EXPECT_TRUE(QDir(QStringLiteral("/var/lock"))
                    .entryList({QStringLiteral("LCK..*") + QDir(dir.path()).dirName() + QLatin1Char('*')})
                    .isEmpty())
        << "a lock under the name typed";
}

TEST_P(SerialPortDeviceNames, WhileOpenTheLockIsUnderTheKernelName)
{
    ASSERT_TRUE(port.open());
    EXPECT_EQ(contentsOf(lockFilePath(pty.slavePath())).trimmed(), QByteArray::number(::getpid()));
    EXPECT_TRUE(QDir(QStringLiteral("/var/lock"))
                    .entryList({QStringLiteral("LCK..*") + QDir(dir.path()).dirName() + QLatin1Char('*')})
                    .isEmpty());

    // By its kernel name the same device is taken, by the lock as any terminal sees it.
    SerialPort byKernelName;
    byKernelName.setDevice(pty.slavePath());
    const PortResult refusal = byKernelName.open();
    ASSERT_FALSE(refusal);
    EXPECT_EQ(refusal.failure()->reason, QStringLiteral("held by another program (process %1)").arg(::getpid()));

    port.write("TP1\r");
    EXPECT_TRUE(port.close());
    EXPECT_FALSE(QFile::exists(lockFilePath(pty.slavePath())));
    EXPECT_TRUE(pty.waitUntil([](const QByteArray &all) { return all == "TP1\r"; }));
}

INSTANTIATE_TEST_SUITE_P(
    Names, SerialPortDeviceNames,
    ::testing::Values(
        DeviceNameCase {"ById",
                        [](const QTemporaryDir &dir, const QString &node) {
                            // As udev links them: by-id to by-path, by-path to the node, relative.
                            const QString byPath = linkTo(QDir(dir.filePath("serial/by-path")).relativeFilePath(node),
                                                          dir.filePath("serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0"));
                            return linkTo(QStringLiteral("../by-path/") + QFileInfo(byPath).fileName(),
                                          dir.filePath("serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"));
                        }},
        DeviceNameCase {"EncoderLink",
                        [](const QTemporaryDir &dir, const QString &node) {
                            return linkTo(node, dir.filePath("koltar-encoder/port"));
                        }},
        DeviceNameCase {"KernelName", [](const QTemporaryDir &, const QString &node) { return node; }}),
    caseName);

// A lock file the user cannot read may be a live program's: the port is refused and the file
// left, whether or not its process still runs.
class SerialPortUnreadableLockFile : public ::testing::TestWithParam<bool> {};

TEST_P(SerialPortUnreadableLockFile, IsLeftAndThePortRefused)
{
    PseudoTerminal pty;
    ::chmod(QFile::encodeName(pty.slavePath()).constData(), 0666);
    const LiveProcess otherProgram;
    const bool live = GetParam();
    const QString lockPath = lockFilePath(pty.slavePath());
    const QByteArray contents = lockContents(LockFormat::Padded, live ? otherProgram.pid() : pidOfEndedProcess());
    const PlantedLockFile lock(lockPath, contents);
    ::chmod(QFile::encodeName(lockPath).constData(), 0600);

    const std::optional<PortFailure> refusal = openAndCloseAs(User::Ordinary, pty.slavePath());

    ASSERT_TRUE(refusal);
    EXPECT_EQ(*refusal, (PortFailure {PortFailureKind::HeldByAnotherProgram, pty.slavePath(),
                                      "its lock file " + lockPath + " cannot be read (Permission denied)"}));
    EXPECT_EQ(contentsOf(lockPath), contents);
    EXPECT_TRUE(pty.received().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Holders, SerialPortUnreadableLockFile, ::testing::Values(true, false),
                         [](const auto &info) { return std::string(info.param ? "Live" : "Ended"); });

// A stale lock file that the user may not remove (another user's, in the sticky lock
// directory) refuses the port with that reason and what to do about it, which is not joining
// the dialout group.
TEST(SerialPortStaleLockOfAnotherUser, IsRefusedAndLeft)
{
    PseudoTerminal pty;
    ::chmod(QFile::encodeName(pty.slavePath()).constData(), 0666);
    const QString lockPath = lockFilePath(pty.slavePath());
    const pid_t ended = pidOfEndedProcess();
    const PlantedLockFile lock(lockPath, lockContents(LockFormat::Padded, ended));
    ::chmod(QFile::encodeName(lockPath).constData(), 0644);

    const std::optional<PortFailure> refusal = openAndCloseAs(User::Ordinary, pty.slavePath());
    ASSERT_TRUE(refusal);
    EXPECT_EQ(describePortFailure(*refusal),
              QStringLiteral("\"%1\": the stale lock file %2 (its process %3 has ended; owner root) cannot be "
                             "removed: Operation not permitted (its owner or an administrator must remove it)")
                  .arg(pty.slavePath(), lockPath)
                  .arg(ended));
    EXPECT_TRUE(QFile::exists(lockPath));
    EXPECT_TRUE(pty.received().isEmpty());
}

} // namespace
