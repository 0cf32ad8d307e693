#pragma once

// What the serial layer's tests share: descriptors and lock files of "other programs", and an
// open by an ordinary user, for whom the kernel enforces a terminal's exclusive mode.

#include "link/port_failure.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <optional>
#include <ostream>
#include <sys/types.h>
#include <termios.h>

namespace koltar::test {

// A descriptor of the test's own on a terminal device, as another program would hold it.
class Descriptor
{
public:
    explicit Descriptor(const QString &path);
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor();
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

termios settingsOf(const QString &path);
bool canFlock(const QString &path);
// Whether the terminal behind `fd` is in exclusive mode.
bool isExclusive(int fd);

// The UUCP lock file that minicom and the other terminals use for a device node:
// /dev/pts/3 -> /var/lock/LCK..pts_3.
QString lockFilePath(const QString &devicePath);

QByteArray contentsOf(const QString &path);

// A lock file planted by the test, removed again whoever left it.
class PlantedLockFile
{
public:
    PlantedLockFile(const QString &path, const QByteArray &contents, std::chrono::hours age = {});
    ~PlantedLockFile();
    PlantedLockFile(const PlantedLockFile &) = delete;
    PlantedLockFile &operator=(const PlantedLockFile &) = delete;

private:
    QString m_path;
};

// Another program that stays alive until the test ends.
class LiveProcess
{
public:
    LiveProcess();
    ~LiveProcess();
    LiveProcess(const LiveProcess &) = delete;
    LiveProcess &operator=(const LiveProcess &) = delete;
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid;
};

pid_t pidOfEndedProcess();

// Lock file formats other programs write: the ten-column number of /var/lock's convention,
// minicom's (the number, its name and the user's), QSerialPort's lines, and the older binary
// form, the process number as a native four-byte int.
enum class LockFormat { Padded, Minicom, QtLockFile, Binary };

QByteArray lockContents(LockFormat format, pid_t pid);
const char *nameOf(LockFormat format);
inline void PrintTo(LockFormat format, std::ostream *os) { *os << nameOf(format); }

// Who opens the port: the test itself (root here), or a child that has dropped to an
// ordinary user, for whom the kernel enforces the exclusive mode.
enum class User { Itself, Ordinary };

// What an open and close of `device` by `user` failed with; nullopt when both worked.
std::optional<PortFailure> openAndCloseAs(User user, const QString &device);

} // namespace koltar::test

namespace koltar {
// Readable failures in the tests' messages.
void PrintTo(const PortFailure &failure, std::ostream *os);
} // namespace koltar

void PrintTo(const QString &text, std::ostream *os);
