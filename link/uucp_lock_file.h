#pragma once

#include "link/port_failure.h"

#include <QString>

namespace koltar {

// The UUCP lock file of a serial device in /var/lock, the lock that minicom, picocom and the
// other terminal programs keep and look at: "LCK.." and the device's name under /dev, with
// "/" made "_" (LCK..ttyUSB0, LCK..pts_3). The name is that of the device node a path leads
// to, symbolic links followed, so every name of one device (its /dev/serial/by-id link, the
// virtual encoder's link) shares one lock.
//
// A lock naming a live process, or one that cannot be read, refuses the port and is left as it
// is; one naming no live process is stale and is removed. Ours holds our process number in the
// ten columns of the /var/lock convention.
class UucpLockFile
{
public:
    UucpLockFile() = default;
    ~UucpLockFile();
    UucpLockFile(const UucpLockFile &) = delete;
    UucpLockFile &operator=(const UucpLockFile &) = delete;

    // The lock file of `node`, a device node with its symbolic links resolved.
    static QString pathFor(const QString &node);

    // Takes the lock of `node` for this process; `device` is the port as the operator named
    // it, for the failure. A success notes a stale lock file removed on the way.
    PortResult take(const QString &node, const QString &device);
    // Removes the lock file while it is still ours: 0, or the errno of a failed removal.
    int release();
    const QString &path() const { return m_path; } // of the lock taken

private:
    QString m_path; // of the lock file taken
};

} // namespace koltar
