// One follower a port: every name of one device shares one lock, which goes with
// its holder and names it to a second follower.

#include "support/pseudo_terminal.h"
#include "link/port_name.h"
#include "tools/follow/follower_lock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

using namespace koltar;

namespace {

QString ownName()
{
    // The kernel ends the name with a newline, which is trimmed so that it can be compared within
    // the error text.
    QFile comm("/proc/self/comm");
    return comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll().trimmed()) : QString();
}

TEST(FollowerLock, IsOneForEveryNameOfADeviceAndNamesItsHolder)
{
    QTemporaryDir runtime;
    QTemporaryDir links;
    PseudoTerminal pty;
    const QString byId = links.filePath("usb-FTDI_FT232R-if00-port0");
    ASSERT_TRUE(QFile::link(pty.slavePath(), byId));

    // Held by a pointer so that the test can end this lock midway, while the later ones are still
    // to come.
    auto first = std::make_unique<FollowerLock>(pty.slavePath(), runtime.path());
    ASSERT_TRUE(first->isHeld()) << first->error().toStdString();
    QFile lockFile(first->path());
    ASSERT_TRUE(lockFile.open(QIODevice::ReadOnly));
    // The lock file holds the holder's process number in decimal and a newline.
    EXPECT_EQ(lockFile.readAll(), QByteArray::number(::getpid()) + "\n");

    // The link leads to the same device, so the lock is refused even though the same process holds
    // it: holding is a matter of the object, not of the process.
    const FollowerLock second(byId, runtime.path());
    EXPECT_FALSE(second.isHeld());
    // The error names the port as the caller gave it, here the link, while the lock file is the
    // one shared by both names. The last `arg` fills %3 and %4 in one pass, so a percent sign in
    // the process name is not taken for a place marker.
    EXPECT_EQ(second.error(), QString("\"%1\" is followed already by process %2 (%3) (lock file \"%4\"): one follower a port")
                                  .arg(byId)
                                  .arg(::getpid())
                                  .arg(ownName(), first->path()));

    first.reset();
    EXPECT_TRUE(QDir(runtime.path()).isEmpty()) << "the lock file goes with its holder";
    const FollowerLock third(byId, runtime.path());
    EXPECT_TRUE(third.isHeld()) << third.error().toStdString();
}

// The encoder restarts on another device and its link follows: the lock goes along, unless
// another follower drives that device already; then this one keeps its own until it is free.
TEST(FollowerLock, FollowsWhereTheLinkLeadsAtEachSend)
{
    QTemporaryDir runtime;
    QTemporaryDir links;
    PseudoTerminal before;
    PseudoTerminal after;
    const QString link = links.filePath("encoder");
    ASSERT_TRUE(QFile::link(before.slavePath(), link));
    FollowerLock moving(link, runtime.path());
    ASSERT_TRUE(moving.isHeld()) << moving.error().toStdString();
    const QString first = moving.path();
    // With the link unchanged this succeeds and keeps the same lock file, so it can be called
    // before each send.
    EXPECT_TRUE(moving.follow(link)) << "where it was";
    EXPECT_EQ(moving.path(), first);

    // The other lock has to be taken before the link moves, or `moving` would find the new device
    // free.
    auto other = std::make_unique<FollowerLock>(after.slavePath(), runtime.path());
    ASSERT_TRUE(other->isHeld());
    ASSERT_TRUE(QFile::remove(link));
    ASSERT_TRUE(QFile::link(after.slavePath(), link));
    EXPECT_FALSE(moving.follow(link));
    EXPECT_TRUE(moving.error().contains("is followed already by process")) << moving.error().toStdString();
    EXPECT_EQ(moving.path(), first);
    // The temporary lock tries the old device and is refused: a failed move must not give up what
    // was held.
    EXPECT_FALSE(FollowerLock(before.slavePath(), runtime.path()).isHeld()) << "it still holds the old one";

    other.reset();
    EXPECT_TRUE(moving.follow(link)) << moving.error().toStdString();
    // The new path comes from the device the link leads to, not from the link's own name.
    EXPECT_EQ(moving.path(), runtime.filePath(followerLockName(after.slavePath())));
    EXPECT_FALSE(FollowerLock(after.slavePath(), runtime.path()).isHeld());
    // This temporary takes the old device's lock and gives it up at the end of the statement, so
    // the file looked for next is gone after both holders.
    EXPECT_TRUE(FollowerLock(before.slavePath(), runtime.path()).isHeld()) << "the old device is free";
    EXPECT_FALSE(QFile::exists(first));
}

TEST(FollowerLock, NamesItsFileAsSystemdEscapesPathsWithinAFileNamesBound)
{
    // The leading slash is dropped and the other slashes become hyphens.
    EXPECT_EQ(followerLockName("/nonexistent/ttyUSB0"), "koltar-follow-nonexistent-ttyUSB0.lock");
    // A hyphen in the path itself becomes \x2d and a space \x20, so "by-id" cannot be mistaken for
    // the folders "by" and "id".
    EXPECT_EQ(followerLockName("/nonexistent/by-id/usb-FTDI_A 1"),
              "koltar-follow-nonexistent-by\\x2did-usb\\x2dFTDI_A\\x201.lock");
    const QString longPath = "/nonexistent/" + QString(300, 'a');
    // Three hundred characters exceed the 255 bytes a file name may have. The second path differs
    // only in its last character, so cutting both names short would give them the same lock.
    const QString longName = followerLockName(longPath);
    EXPECT_LE(QFile::encodeName(longName).size(), 255);
    EXPECT_NE(longName, followerLockName(longPath + "b")) << "two ports, two locks";
}

// A remote port is one port from any working folder, in any case, by name or by address.
TEST(FollowerLock, RemotePortsHaveOneNameHoweverNamed)
{
    const QString canonical = "rfc2217://127.0.0.1:2217";
    // The working folder belongs to the whole process, so it is put back at the end for the tests
    // that follow.
    const QString before = QDir::currentPath();
    for (const QString folder : {"/", "/tmp"}) {
        ASSERT_TRUE(QDir::setCurrent(folder));
        for (const QString name : {"rfc2217://127.0.0.1:2217", "RFC2217://127.0.0.1:2217", "rfc2217://localhost:2217",
                                   "rfc2217://LocalHost:2217"}) {
            EXPECT_EQ(canonicalPortName(name), canonical) << name.toStdString() << " from " << folder.toStdString();
            // Here too each slash becomes a hyphen while the colons stay, so "://" turns into
            // ":--". The host has been reduced to its address before that.
            EXPECT_EQ(followerLockName(name), "koltar-follow-rfc2217:--127.0.0.1:2217.lock") << name.toStdString();
        }
    }
    EXPECT_NE(canonicalPortName("tcp://127.0.0.1:2217"), canonical) << "raw TCP is another way in";
    EXPECT_NE(canonicalPortName("rfc2217://127.0.0.1:2218"), canonical);
    QDir::setCurrent(before);
}

} // namespace
