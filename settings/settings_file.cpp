#include "settings/settings_file.h"

#include "settings/settings_error.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace koltar {

namespace {

constexpr int maxLinkHops = 40; // as the kernel allows before ELOOP
constexpr int maxTemporaryNameTries = 100;

std::string reasonOf(int error)
{
    return std::generic_category().message(error);
}

[[noreturn]] void failToRead(const QString &path, const std::string &reason)
{
    throw SettingsError("Cannot read \"" + path.toStdString() + "\": " + reason);
}

[[noreturn]] void failToWrite(const QString &path, const std::string &reason)
{
    throw SettingsError("Cannot write \"" + path.toStdString() + "\": " + reason);
}

class Descriptor
{
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    int get() const { return m_fd; }
    // Closes now, so that an error of the close itself can be reported.
    int close()
    {
        const int result = ::close(m_fd);
        m_fd = -1;
        return result;
    }

private:
    int m_fd;
};

// The temporary file of a save; removed again unless it was renamed over the target.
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
    Descriptor &descriptor() { return m_descriptor; }
    void markRenamed() { m_renamed = true; }

private:
    QByteArray m_path;
    Descriptor m_descriptor;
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

// The existing target's status, or nullopt when there is none yet.
std::optional<struct stat> checkWritableTarget(const QByteArray &target, const QString &shownPath)
{
    struct stat status {};
    if (::stat(target.constData(), &status) != 0) {
        if (errno == ENOENT)
            return std::nullopt;
        failToWrite(shownPath, reasonOf(errno));
    }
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

void checkWritableDirectory(const QByteArray &directory, const QString &shownPath)
{
    struct stat status {};
    if (::stat(directory.constData(), &status) != 0)
        failToWrite(shownPath, reasonOf(errno));
    if (hasNoWriteBit(status))
        failToWrite(shownPath, "the directory is read-only");
}

// Created like any new file (0666 less the umask), in the target's directory so that
// the rename stays within one file system.
TemporaryFile createTemporaryFile(const QByteArray &target, const QString &shownPath)
{
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    const QByteArray prefix = directoryOf(target) + "/." + fileNameOf(target) + '.';
    for (int attempt = 0; attempt < maxTemporaryNameTries; ++attempt) {
        QByteArray path = prefix;
        for (int i = 0; i < 8; ++i)
            path += letters[QRandomGenerator::global()->bounded(int(sizeof letters) - 1)];
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
            return TemporaryFile(path, fd);
        if (errno != EEXIST)
            failToWrite(shownPath, reasonOf(errno));
    }
    failToWrite(shownPath, reasonOf(EEXIST));
}

void writeAll(int fd, const QByteArray &content, const QString &shownPath)
{
    qsizetype written = 0;
    while (written < content.size()) {
        const ssize_t result = ::write(fd, content.constData() + written, content.size() - written);
        if (result < 0) {
            if (errno == EINTR)
                continue;
            failToWrite(shownPath, reasonOf(errno));
        }
        written += result;
    }
}

void syncDirectory(const QByteArray &directory, const QString &shownPath)
{
    Descriptor descriptor(::open(directory.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (descriptor.get() < 0 || ::fsync(descriptor.get()) != 0)
        failToWrite(shownPath, reasonOf(errno));
}

} // namespace

std::optional<QByteArray> readSettingsFile(const QString &path)
{
    // Non-blocking, so that a pipe in the file's place cannot hang the start-up.
    Descriptor descriptor(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (descriptor.get() < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        failToRead(path, reasonOf(errno));
    }
    struct stat status {};
    if (::fstat(descriptor.get(), &status) != 0)
        failToRead(path, reasonOf(errno));
    if (S_ISDIR(status.st_mode))
        failToRead(path, reasonOf(EISDIR));
    if (!S_ISREG(status.st_mode))
        failToRead(path, "not a regular file");

    QByteArray content;
    char buffer[65536];
    for (;;) {
        const ssize_t result = ::read(descriptor.get(), buffer, sizeof buffer);
        if (result < 0) {
            if (errno == EINTR)
                continue;
            failToRead(path, reasonOf(errno));
        }
        if (result == 0)
            return content;
        content.append(buffer, result);
    }
}

void writeSettingsFile(const QString &path, const QByteArray &content)
{
    const QByteArray target = finalTarget(QFile::encodeName(path), path);
    const QByteArray directory = directoryOf(target);
    const std::optional<struct stat> existing = checkWritableTarget(target, path);
    checkWritableDirectory(directory, path);

    TemporaryFile temporary = createTemporaryFile(target, path);
    const int fd = temporary.descriptor().get();
    if (existing && ::fchmod(fd, existing->st_mode & 07777) != 0)
        failToWrite(path, reasonOf(errno));
    writeAll(fd, content, path);
    if (::fsync(fd) != 0 || temporary.descriptor().close() != 0)
        failToWrite(path, reasonOf(errno));
    if (::rename(temporary.path().constData(), target.constData()) != 0)
        failToWrite(path, reasonOf(errno));
    temporary.markRenamed();
    syncDirectory(directory, path);
}

} // namespace koltar
