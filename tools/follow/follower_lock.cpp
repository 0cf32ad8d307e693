#include "tools/follow/follower_lock.h"

#include "platform/printable_bytes.h"

#include "platform/system_message.h"
#include "link/port_address.h"
#include "link/port_name.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace koltar {

namespace {

// A removed lock file is found again on the next try; more tries only with many
// followers starting and ending at once.
constexpr int triesAtMost = 10;

// $XDG_RUNTIME_DIR, else a folder of this user's alone in /tmp; null with `error` set when
// there is none to trust.
QString userRuntimeFolder(QString &error)
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.startsWith('/'))
        return QFile::decodeName(runtime);
    const QByteArray own = "/tmp/koltar-" + QByteArray::number(::getuid());
    if (::mkdir(own.constData(), 0700) != 0 && errno != EEXIST) {
        error = QStringLiteral("cannot create \"%1\": %2").arg(QFile::decodeName(own), systemMessage(errno));
        return {};
    }
    // Anybody may create it first in /tmp: it must be a folder of this user's that nobody else may write in.
    struct stat status {};
    if (::lstat(own.constData(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::getuid() ||
        (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        error = QStringLiteral("\"%1\" is not a folder of this user's alone").arg(QFile::decodeName(own));
        return {};
    }
    return QFile::decodeName(own);
}

// "process 1234 (koltar-send)" from the number the lock file holds, or "another process".
QString holderOf(int lockFile)
{
    char text[32] = {};
    const ssize_t length = ::pread(lockFile, text, sizeof text - 1, 0);
    bool ok = false;
    const qlonglong process = QByteArray(text, std::max<ssize_t>(length, 0)).trimmed().toLongLong(&ok);
    if (!ok || process <= 0)
        return QStringLiteral("another process");
    QFile comm(QStringLiteral("/proc/%1/comm").arg(process));
    const QString name = comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.read(64).trimmed()) : QString();
    return name.isEmpty() ? QStringLiteral("process %1").arg(process)
                          : QStringLiteral("process %1 (%2)").arg(process).arg(withControlsShown(name));
}

} // namespace

QString followerLockName(const QString &device)
{
    return QStringLiteral("koltar-follow-") + portFileStem(device) + QStringLiteral(".lock");
}

FollowerLock::FollowerLock(const QString &device, const QString &runtimeFolder)
    : m_folder(runtimeFolder.isEmpty() ? userRuntimeFolder(m_error) : runtimeFolder)
{
    if (m_folder.isEmpty())
        return;
    m_path = m_folder + QLatin1Char('/') + followerLockName(device);
    m_file = take(m_path, device);
}

bool FollowerLock::follow(const QString &device)
{
    if (!m_file || std::holds_alternative<RemoteAddress>(portAddressOf(device)))
        return true;
    const QString path = m_folder + QLatin1Char('/') + followerLockName(device);
    if (path == m_path)
        return true;
    FileDescriptor moved = take(path, device);
    if (!moved)
        return false;
    ::unlink(QFile::encodeName(m_path).constData());
    m_path = path;
    m_file = std::move(moved);
    return true;
}

FileDescriptor FollowerLock::take(const QString &path, const QString &device)
{
    const QByteArray name = QFile::encodeName(path);
    for (int attempt = 0; attempt < triesAtMost; ++attempt) {
        FileDescriptor file(::open(name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!file) {
            m_error = QStringLiteral("cannot open the lock file %1: %2").arg(quotedName(path), systemMessage(errno));
            return {};
        }
        if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
            m_error = errno == EWOULDBLOCK
                          ? QStringLiteral("%1 is followed already by %2 (lock file %3): one follower a port")
                                .arg(quotedName(device), holderOf(file.get()), quotedName(path))
                          : QStringLiteral("cannot lock %1: %2").arg(quotedName(path), systemMessage(errno));
            return {};
        }
        // A follower that ended meanwhile removed the file this one locked: that locks nothing.
        struct stat locked {};
        struct stat there {};
        if (::fstat(file.get(), &locked) != 0 || ::stat(name.constData(), &there) != 0 ||
            locked.st_dev != there.st_dev || locked.st_ino != there.st_ino)
            continue;
        const QByteArray process = QByteArray::number(::getpid()) + '\n';
        if (::ftruncate(file.get(), 0) != 0 || ::pwrite(file.get(), process.constData(), process.size(), 0) < 0) {
            m_error = QStringLiteral("cannot write the lock file %1: %2").arg(quotedName(path), systemMessage(errno));
            return {};
        }
        m_error.clear();
        return file;
    }
    m_error = QStringLiteral("cannot lock %1: it is removed again and again").arg(quotedName(path));
    return {};
}

FollowerLock::~FollowerLock()
{
    if (m_file)
        ::unlink(QFile::encodeName(m_path).constData());
}

} // namespace koltar
