#pragma once

// One follower a port: a lock file for the port in the user's runtime folder, held
// with flock for as long as the follower runs. The kernel releases a flock with its
// process, so a follower killed outright leaves no lock behind.

#include "platform/file_descriptor.h"

#include <QString>

namespace koltar {

class FollowerLock
{
public:
    // Takes the lock of `device` in `runtimeFolder`: $XDG_RUNTIME_DIR, else
    // /tmp/koltar-UID, when empty. Every name of one device shares one lock.
    explicit FollowerLock(const QString &device, const QString &runtimeFolder = {});
    // Removes the lock file while still holding it, then releases it.
    ~FollowerLock();
    FollowerLock(const FollowerLock &) = delete;
    FollowerLock &operator=(const FollowerLock &) = delete;

    bool isHeld() const { return m_file.isValid(); }
    // A local device named by a link may be elsewhere at the next send (an encoder
    // restarted on another device): takes the lock of where `device` leads now and lets
    // the old one go. False with error() while another follower holds the new one; this
    // one then keeps the lock it had. Remote ports are left as named at the start.
    bool follow(const QString &device);
    // Why the lock is not held: the process of the follower that holds it, or what failed.
    QString error() const { return m_error; }
    QString path() const { return m_path; }

private:
    // The lock file `path` for `device`, held; invalid with `m_error` set when not.
    FileDescriptor take(const QString &path, const QString &device);

    QString m_error;
    QString m_folder;
    QString m_path;
    FileDescriptor m_file;
};

// The file name of the lock for `device` ("/dev/ttyUSB0" gives "koltar-follow-dev-ttyUSB0.lock").
QString followerLockName(const QString &device);

} // namespace koltar
