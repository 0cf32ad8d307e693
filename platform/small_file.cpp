#include "platform/small_file.h"

#include "platform/file_descriptor.h"
#include "platform/system_message.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace koltar {

namespace {

SmallFile unreadable(int error)
{
    return {SmallFile::State::Unreadable, {}, false, systemMessage(error)};
}

SmallFile missingOrUnreadable(int error)
{
    return error == ENOENT || error == ENOTDIR ? SmallFile {} : unreadable(error);
}

// Null when `mode` is a regular file's.
QString kindUnlessRegular(mode_t mode)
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
    return QStringLiteral("something else");
}

} // namespace

SmallFile readSmallFile(const QString &path, qsizetype limit)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat status {};
    if (::stat(name.constData(), &status) != 0)
        return missingOrUnreadable(errno);
    if (const QString kind = kindUnlessRegular(status.st_mode); !kind.isNull())
        return {SmallFile::State::NotRegular, {}, false, kind};
    // Without blocking all the same: the path may lead elsewhere by now.
    const FileDescriptor file(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file)
        return missingOrUnreadable(errno);
    if (::fstat(file.get(), &status) != 0)
        return unreadable(errno);
    if (const QString kind = kindUnlessRegular(status.st_mode); !kind.isNull())
        return {SmallFile::State::NotRegular, {}, false, kind};

    // A little beyond the limit tells whether there is more; a file may grow meanwhile, and a
    // /proc file tells no size at all, so the bytes are counted as they come. Eight bytes, as
    // some /proc files are read in whole records of eight.
    QByteArray bytes(limit + 8, Qt::Uninitialized);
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
    const bool cut = filled > limit;
    bytes.truncate(std::min(filled, limit));
    return {SmallFile::State::Read, bytes, cut, {}};
}

QString notRegularFile(const SmallFile &file)
{
    return file.problem + QStringLiteral(", not a regular file");
}

} // namespace koltar
