#include "port_test_support.h"

#include "link/serial_port.h"

#include <QDateTime>
#include <QFile>
#include <QSysInfo>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace koltar::test {

Descriptor::Descriptor(const QString &path)
    : m_fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK))
{
}

Descriptor::~Descriptor()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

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

bool isExclusive(int fd)
{
    int exclusive = -1;
    EXPECT_EQ(::ioctl(fd, TIOCGEXCL, &exclusive), 0);
    return exclusive != 0;
}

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

PlantedLockFile::PlantedLockFile(const QString &path, const QByteArray &contents, std::chrono::hours age)
    : m_path(path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
    file.write(contents);
    file.setFileTime(QDateTime::currentDateTime().addSecs(-age.count() * 3600),
                     QFileDevice::FileModificationTime);
}

PlantedLockFile::~PlantedLockFile()
{
    QFile::remove(m_path);
}

LiveProcess::LiveProcess() : m_pid(::fork())
{
    if (m_pid == 0) {
        ::pause();
        ::_exit(0);
    }
}

LiveProcess::~LiveProcess()
{
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
}

pid_t pidOfEndedProcess()
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

QByteArray lockContents(LockFormat format, pid_t pid)
{
    switch (format) {
    case LockFormat::Padded:
        return QByteArray::number(pid).rightJustified(10, ' ') + '\n';
    case LockFormat::Minicom:
        return QByteArray::number(pid).rightJustified(10, ' ') + " minicom root\n";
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
    case LockFormat::Padded:
        return "Padded";
    case LockFormat::Minicom:
        return "Minicom";
    case LockFormat::QtLockFile:
        return "QtLockFile";
    case LockFormat::Binary:
        break;
    }
    return "Binary";
}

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

} // namespace koltar::test

void koltar::PrintTo(const PortFailure &failure, std::ostream *os)
{
    *os << "kind " << static_cast<int>(failure.kind) << ": " << describePortFailure(failure).toStdString();
}

void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
