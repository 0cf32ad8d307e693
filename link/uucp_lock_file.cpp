#include "link/uucp_lock_file.h"

#include "platform/file_descriptor.h"
#include "platform/system_message.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace koltar {

namespace {

// Where minicom, picocom and lockdev keep UUCP lock files on Linux.
const QString LockDirectory = QStringLiteral("/var/lock");

bool isAlive(pid_t pid)
{
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

// The process a lock file names. Its text form holds the number first on the first line:
// right-aligned in ten columns by the /var/lock convention, followed by the program's and the
// user's names in minicom's, by lines of the program and host names in QSerialPort's. The older
// binary form is four bytes, a native int. A process number fits in 22 bits, so the binary
// form always holds a zero byte, which no text form does.
std::optional<pid_t> processNamedIn(const QByteArray &contents)
{
    qint64 pid = 0;
    if (contents.size() == qsizetype(sizeof(qint32)) && contents.contains('\0')) {
        qint32 binary = 0;
        std::memcpy(&binary, contents.constData(), sizeof binary);
        pid = binary;
    } else {
        bool isNumber = false;
        pid = contents.split('\n').front().simplified().split(' ').front().toLongLong(&isNumber);
        if (!isNumber)
            return std::nullopt;
    }
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max())
        return std::nullopt;
    return static_cast<pid_t>(pid);
}

// What a lock file in the way says.
struct Holder {
    enum class State { None, Live, Stale, Unreadable };
    State state = State::None;
    std::optional<pid_t> pid;
    QString unreadableBecause;
};

Holder holderOf(const QString &path)
{
    // Neither a link nor a FIFO planted in the shared directory is followed or waited on.
    const FileDescriptor file(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file)
        return errno == ENOENT ? Holder {} : Holder {Holder::State::Unreadable, {}, systemMessage(errno)};
    struct stat info {};
    if (::fstat(file.get(), &info) != 0)
        return {Holder::State::Unreadable, {}, systemMessage(errno)};
    if (!S_ISREG(info.st_mode))
        return {Holder::State::Unreadable, {}, QStringLiteral("not a regular file")};
    // A lock file is a line or two.
    char buffer[512];
    const ssize_t length = ::read(file.get(), buffer, sizeof buffer);
    if (length < 0)
        return {Holder::State::Unreadable, {}, systemMessage(errno)};
    const std::optional<pid_t> pid = processNamedIn(QByteArray(buffer, length));
    return {pid && isAlive(*pid) ? Holder::State::Live : Holder::State::Stale, pid, {}};
}

QString ownerOf(const QString &path)
{
    const QFileInfo info(path);
    return info.owner().isEmpty() ? QString::number(info.ownerId()) : info.owner();
}

// Puts a lock file naming this process in place at once, never half-written, or not at all
// when one is there already: false with errno EEXIST then.
bool placeLockFile(const QString &path)
{
    const QByteArray contents = QByteArray::number(::getpid()).rightJustified(10, ' ') + '\n';
    const QByteArray temporary =
        QFile::encodeName(LockDirectory + QStringLiteral("/LTMP.") + QString::number(::getpid()));
    ::unlink(temporary.constData()); // left by an earlier process of this number
    {
        FileDescriptor file(
            ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!file)
            return false;
        // Readable by every program that looks for locks, whatever the umask.
        if (::fchmod(file.get(), 0644) != 0 ||
            ::write(file.get(), contents.constData(), contents.size()) != contents.size() || file.close() != 0) {
            const int error = errno;
            ::unlink(temporary.constData());
            errno = error;
            return false;
        }
    }
    const bool placed = ::link(temporary.constData(), QFile::encodeName(path).constData()) == 0;
    const int error = errno;
    ::unlink(temporary.constData());
    errno = error;
    return placed;
}

} // namespace

UucpLockFile::~UucpLockFile()
{
    release();
}

QString UucpLockFile::pathFor(const QString &node)
{
    const QString devices = QStringLiteral("/dev/");
    QString name = node.startsWith(devices) ? node.mid(devices.size()) : node;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return LockDirectory + QStringLiteral("/LCK..") + name;
}

PortResult UucpLockFile::take(const QString &node, const QString &device)
{
    release();
    const QString path = pathFor(node);
    QString note;
    // A program may lock the port between our look and our claim: then we look again.
    for (int look = 0; look < 3; ++look) {
        const Holder holder = holderOf(path);
        switch (holder.state) {
        case Holder::State::Live:
            return PortFailure {PortFailureKind::HeldByAnotherProgram, device,
                                QStringLiteral("held by another program (process %1)").arg(*holder.pid)};
        case Holder::State::Unreadable:
            // It may well be a live program's: what cannot be read is not removed.
            return PortFailure {PortFailureKind::HeldByAnotherProgram, device,
                                QStringLiteral("its lock file %1 cannot be read (%2)").arg(path, holder.unreadableBecause)};
        case Holder::State::Stale: {
            const QString why = holder.pid ? QStringLiteral("its process %1 has ended").arg(*holder.pid)
                                           : QStringLiteral("it names no process");
            if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT) {
                const int error = errno;
                return PortFailure {PortFailureKind::StaleLockFile, device,
                                    QStringLiteral("the stale lock file %1 (%2; owner %3) cannot be removed: %4")
                                        .arg(path, why, ownerOf(path), systemMessage(error))};
            }
            note = QStringLiteral("\"%1\": removed the stale lock file %2 (%3)").arg(device, path, why);
            break;
        }
        case Holder::State::None:
            break;
        }
        if (placeLockFile(path)) {
            m_path = path;
            return note.isEmpty() ? PortResult() : PortResult::succeededWith(note);
        }
        // Where no lock file can be made (a lock directory that is not writable for this user),
        // the port goes unlocked as far as terminals go: flock and exclusive mode still hold it.
        if (errno != EEXIST)
            return note.isEmpty() ? PortResult() : PortResult::succeededWith(note);
    }
    return PortFailure {PortFailureKind::HeldByAnotherProgram, device, QStringLiteral("held by another program")};
}

int UucpLockFile::release()
{
    if (m_path.isEmpty())
        return 0;
    const QString path = std::exchange(m_path, QString());
    // Removed only while it names us: a lock that another program has put in its place is theirs.
    const Holder holder = holderOf(path);
    if (holder.pid != ::getpid())
        return 0;
    return ::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT ? 0 : errno;
}

} // namespace koltar
