#include "tools/koltar_send/now_playing_file.h"

#include "platform/file_descriptor.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace koltar {

namespace {

NowPlayingFile unreadable(int error)
{
    return {NowPlayingFile::State::Unreadable, {}, false, QString::fromLocal8Bit(std::strerror(error))};
}

NowPlayingFile missingOrUnreadable(int error)
{
    return error == ENOENT || error == ENOTDIR ? NowPlayingFile {} : unreadable(error);
}

// Null when `mode` is a regular file's.
QString notRegular(mode_t mode)
{
    if (S_ISREG(mode))
        return {};
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISCHR(mode))
        return QStringLiteral("a character device");
    if (S_ISBLK(mode))
        return QStringLiteral("a block device");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    return QStringLiteral("not a regular file");
}

} // namespace

NowPlayingFile readNowPlayingFile(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    // Looked at before opening: opening a FIFO or a device has effects of its own.
    struct stat status {};
    if (::stat(name.constData(), &status) != 0)
        return missingOrUnreadable(errno);
    if (const QString kind = notRegular(status.st_mode); !kind.isNull())
        return {NowPlayingFile::State::NotRegular, {}, false, kind};
    // Without blocking all the same: the path may lead elsewhere by now.
    const FileDescriptor file(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file)
        return missingOrUnreadable(errno);
    if (::fstat(file.get(), &status) != 0)
        return unreadable(errno);
    if (const QString kind = notRegular(status.st_mode); !kind.isNull())
        return {NowPlayingFile::State::NotRegular, {}, false, kind};

    // One byte beyond the limit tells whether there is more.
    QByteArray bytes(nowPlayingReadLimit + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < bytes.size()) {
        const ssize_t length = ::read(file.get(), bytes.data() + filled, static_cast<size_t>(bytes.size() - filled));
        if (length < 0 && errno == EINTR)
            continue;
        if (length < 0)
            return unreadable(errno);
        if (length == 0)
            break;
        filled += length;
    }
    const bool cut = filled > nowPlayingReadLimit;
    bytes.truncate(std::min(filled, nowPlayingReadLimit));
    return {NowPlayingFile::State::Read, bytes, cut, {}};
}

} // namespace koltar
