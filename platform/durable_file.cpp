#include "platform/durable_file.h"

#include "platform/file_descriptor.h"
#include "platform/small_file.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace koltar {

DurableWriteError::DurableWriteError(const QString &path, const QString &reason)
    : std::runtime_error("Cannot write \"" + path.toStdString() + "\": " + reason.toStdString()), m_reason(reason)
{
}

namespace {

constexpr int maxLinkHops = 40; // as the kernel allows before ELOOP
constexpr int maxTemporaryNameTries = 100;

// A file of more is no file this way rewrites in place: its old bytes could not be put back.
constexpr qsizetype largestInPlace = 1024 * 1024;

std::string reasonOf(int error)
{
    return std::generic_category().message(error);
}

[[noreturn]] void failToWrite(const QString &path, const std::string &reason)
{
    throw DurableWriteError(path, QString::fromStdString(reason));
}

// The temporary file of a save, locked (flock) while its save runs, so that a later save
// can tell the leftover of an interrupted one from the file of a save still running;
// removed again unless it was renamed over the target.
class TemporaryFile
{
public:
    TemporaryFile(QByteArray path, int fd) : m_path(std::move(path)), m_descriptor(fd) {}
    ~TemporaryFile()
    {
        if (!m_renamed)
            ::unlink(m_path.constData());
    }
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    const QByteArray &path() const { return m_path; }
    FileDescriptor &descriptor() { return m_descriptor; }
    void markRenamed() { m_renamed = true; }

private:
    QByteArray m_path;
    FileDescriptor m_descriptor;
    bool m_renamed = false;
};

QByteArray directoryOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return ".";
    return slash == 0 ? QByteArray("/") : path.left(slash);
}

QByteArray fileNameOf(const QByteArray &path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

// The file at the end of a chain of symbolic links, so that a save replaces that file
// and keeps the links.
QByteArray finalTarget(QByteArray path, const QString &shownPath)
{
    for (int hop = 0; hop < maxLinkHops; ++hop) {
        struct stat status {};
        if (::lstat(path.constData(), &status) != 0 || !S_ISLNK(status.st_mode))
            return path;
        QByteArray link(PATH_MAX, '\0');
        const ssize_t length = ::readlink(path.constData(), link.data(), link.size());
        if (length < 0)
            failToWrite(shownPath, reasonOf(errno));
        if (length == link.size())
            failToWrite(shownPath, reasonOf(ENAMETOOLONG));
        link.truncate(length);
        path = link.startsWith('/') ? link : directoryOf(path) + '/' + link;
    }
    failToWrite(shownPath, reasonOf(ELOOP));
}

// Root may write anything, so a file or directory without any write bit is taken as
// the owner's wish that it stays as it is.
bool hasNoWriteBit(const struct stat &status)
{
    return (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// The existing target's status, or nullopt when there is none yet. A link that is to be
// replaced counts as none: what it leads to is no business of the write.
std::optional<struct stat> checkWritableTarget(const QByteArray &target, const QString &shownPath, LinkAtPath links)
{
    struct stat status {};
    if ((links == LinkAtPath::Follow ? ::stat(target.constData(), &status) : ::lstat(target.constData(), &status)) != 0) {
        if (errno == ENOENT)
            return std::nullopt;
        failToWrite(shownPath, reasonOf(errno));
    }
    if (S_ISLNK(status.st_mode))
        return std::nullopt;
    if (S_ISDIR(status.st_mode))
        failToWrite(shownPath, reasonOf(EISDIR));
    if (!S_ISREG(status.st_mode))
        failToWrite(shownPath, "not a regular file");
    if (hasNoWriteBit(status))
        failToWrite(shownPath, "the file is read-only");
    if (::access(target.constData(), W_OK) != 0)
        failToWrite(shownPath, reasonOf(errno));
    return status;
}

// Whether a new file may be made in the directory: one without any write bit is taken
// as read-only even for root, like a file.
bool directoryTakesNewFiles(const QByteArray &directory, const QString &shownPath)
{
    struct stat status {};
    if (::stat(directory.constData(), &status) != 0)
        failToWrite(shownPath, reasonOf(errno));
    return !hasNoWriteBit(status);
}

constexpr char temporaryNameLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr int temporaryNameLength = 8;

QByteArray temporaryNamePrefix(const QByteArray &target)
{
    return '.' + fileNameOf(target) + '.';
}

bool isTemporaryNameOf(const QByteArray &name, const QByteArray &prefix)
{
    if (name.size() != prefix.size() + temporaryNameLength || !name.startsWith(prefix))
        return false;
    const QByteArrayView letters(temporaryNameLetters);
    for (qsizetype i = prefix.size(); i < name.size(); ++i) {
        if (!letters.contains(name[i]))
            return false;
    }
    return true;
}

// Removes what interrupted saves of `target` left behind: its temporary files that no
// running save holds locked. Best effort: what cannot be removed stays.
void removeLeftoverTemporaryFiles(const QByteArray &target)
{
    const QByteArray directory = directoryOf(target);
    const QByteArray prefix = temporaryNamePrefix(target);
    DIR *listing = ::opendir(directory.constData());
    if (!listing)
        return;
    while (const dirent *entry = ::readdir(listing)) {
        const QByteArray name(entry->d_name);
        if (!isTemporaryNameOf(name, prefix))
            continue;
        const QByteArray path = directory + '/' + name;
        FileDescriptor file(::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat status {};
        if (file.get() >= 0 && ::fstat(file.get(), &status) == 0 && S_ISREG(status.st_mode) &&
            ::flock(file.get(), LOCK_EX | LOCK_NB) == 0)
            ::unlink(path.constData());
    }
    ::closedir(listing);
}

// Whether `path` still names the file open as `fd`: another process's save may have taken
// it for a leftover in the moment between its creation and its lock.
bool stillNamed(const QByteArray &path, int fd)
{
    struct stat named {};
    struct stat open {};
    return ::stat(path.constData(), &named) == 0 && ::fstat(fd, &open) == 0 &&
           named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

// A directory that takes no new file: no right to write in it, or a read-only mount.
bool isRefusal(int error)
{
    return error == EACCES || error == EPERM || error == EROFS;
}

// Created with `mode` less the umask, in the target's directory so that the rename stays
// within one file system. nullopt when the directory refuses new files and `mayRefuse`.
std::optional<TemporaryFile> createTemporaryFile(const QByteArray &target, const QString &shownPath, mode_t mode,
                                                 bool mayRefuse)
{
    const QByteArray prefix = directoryOf(target) + '/' + temporaryNamePrefix(target);
    for (int attempt = 0; attempt < maxTemporaryNameTries; ++attempt) {
        QByteArray path = prefix;
        for (int i = 0; i < temporaryNameLength; ++i)
            path += temporaryNameLetters[QRandomGenerator::global()->bounded(int(sizeof temporaryNameLetters) - 1)];
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            if (mayRefuse && isRefusal(errno))
                return std::nullopt;
            failToWrite(shownPath, reasonOf(errno));
        }
        // Where files cannot be locked, the save runs unlocked.
        (void)::flock(fd, LOCK_EX);
        if (stillNamed(path, fd))
            return std::optional<TemporaryFile>(std::in_place, path, fd);
        FileDescriptor(fd).close(); // removed already: its name may be someone else's now
    }
    failToWrite(shownPath, reasonOf(EEXIST));
}

// Gives the new file the old one's owner, group and permission bits; false when this
// process may not give the file away (only root may).
bool takeOwnerAndMode(int fd, const struct stat &old, const QString &shownPath)
{
    struct stat fresh {};
    if (::fstat(fd, &fresh) != 0)
        failToWrite(shownPath, reasonOf(errno));
    if ((fresh.st_uid != old.st_uid || fresh.st_gid != old.st_gid) &&
        ::fchown(fd, old.st_uid, old.st_gid) != 0) {
        if (errno == EPERM)
            return false;
        failToWrite(shownPath, reasonOf(errno));
    }
    // After the owner: a change of owner clears the set-user and set-group bits.
    if (::fchmod(fd, old.st_mode & 07777) != 0)
        failToWrite(shownPath, reasonOf(errno));
    return true;
}

void writeAll(int fd, const QByteArray &content, const QString &shownPath)
{
    qsizetype written = 0;
    while (written < content.size()) {
        const ssize_t result = ::pwrite(fd, content.constData() + written, content.size() - written, written);
        if (result < 0) {
            if (errno == EINTR)
                continue;
            failToWrite(shownPath, reasonOf(errno));
        }
        written += result;
    }
}

void replaceContent(int fd, const QByteArray &content, const QString &shownPath)
{
    writeAll(fd, content, shownPath);
    if (::ftruncate(fd, content.size()) != 0 || ::fsync(fd) != 0)
        failToWrite(shownPath, reasonOf(errno));
}

// Writes the new content over the old in the same file, which keeps its inode, its links,
// its owner and its mode. Not atomic: a crash in the middle may leave it torn. A write that
// fails puts the old bytes back before the failure is reported.
void rewriteInPlace(const QByteArray &target, const QByteArray &content, const QString &shownPath)
{
    const SmallFile oldFile = readSmallFile(QFile::decodeName(target), largestInPlace);
    if (oldFile.state != SmallFile::State::Read || oldFile.cut)
        failToWrite(shownPath, oldFile.cut ? "too large to rewrite in place" : oldFile.problem.toStdString());
    const QByteArray &old = oldFile.bytes;
    FileDescriptor file(::open(target.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0)
        failToWrite(shownPath, reasonOf(errno));
    try {
        replaceContent(file.get(), content, shownPath);
    } catch (const DurableWriteError &) {
        try {
            replaceContent(file.get(), old, shownPath);
        } catch (const DurableWriteError &) {
            // The first failure is the one to report.
        }
        throw;
    }
    if (const int error = file.close(); error != 0)
        failToWrite(shownPath, reasonOf(error));
}

void syncDirectory(const QByteArray &directory, const QString &shownPath)
{
    FileDescriptor descriptor(::open(directory.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (descriptor.get() < 0 || ::fsync(descriptor.get()) != 0)
        failToWrite(shownPath, reasonOf(errno));
}

} // namespace

// Two ways to write. Replacing the file by renaming a new one over it is atomic: a crash or
// a full disk at any moment leaves the old or the new file whole, so it is used wherever it
// can work. But it needs a directory that takes a new file, it gives the file a new inode
// (another hard link would keep the old content), and only root can hand the new file to
// the old owner. Where it cannot work, the file is rewritten in place instead, which keeps
// the file itself but may leave it torn by a crash in the middle.
void writeFileDurably(const QString &path, const QByteArray &content, LinkAtPath links, mode_t newFileMode)
{
    const QByteArray named = QFile::encodeName(path);
    const QByteArray target = links == LinkAtPath::Follow ? finalTarget(named, path) : named;
    const QByteArray directory = directoryOf(target);
    const std::optional<struct stat> existing = checkWritableTarget(target, path, links);
    removeLeftoverTemporaryFiles(target);
    // Replacing the path itself never writes into a file that is also elsewhere: a hard link
    // planted there is replaced like a symbolic one.
    const bool mayRewriteInPlace = links == LinkAtPath::Follow && existing.has_value();

    if (mayRewriteInPlace && existing->st_nlink > 1)
        return rewriteInPlace(target, content, path);
    if (!directoryTakesNewFiles(directory, path)) {
        if (mayRewriteInPlace)
            return rewriteInPlace(target, content, path);
        failToWrite(path, "the directory is read-only");
    }
    std::optional<TemporaryFile> temporary = createTemporaryFile(target, path, newFileMode, mayRewriteInPlace);
    if (!temporary)
        return rewriteInPlace(target, content, path);
    const int fd = temporary->descriptor().get();
    if (mayRewriteInPlace && !takeOwnerAndMode(fd, *existing, path)) {
        temporary.reset();
        return rewriteInPlace(target, content, path);
    }
    writeAll(fd, content, path);
    if (::fsync(fd) != 0)
        failToWrite(path, reasonOf(errno));
    // Renamed while still open: closing it would end its lock and let another save take
    // it for a leftover.
    if (::rename(temporary->path().constData(), target.constData()) != 0)
        failToWrite(path, reasonOf(errno));
    temporary->markRenamed();
    if (const int error = temporary->descriptor().close(); error != 0)
        failToWrite(path, reasonOf(error));
    syncDirectory(directory, path);
}

} // namespace koltar
