#include "link/port_listing.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace koltar;

namespace {

// A stand-in for /sys/class/tty: one directory per tty, a `device` link for those with
// hardware behind them, and a `type` file for serial-core ports.
class TtyClassTree : public ::testing::Test
{
protected:
    TtyClassTree() { QDir(tree.path()).mkpath(QStringLiteral("class")); }

    void addTty(const QString &name, bool withDevice, const QByteArray &type = {})
    {
        const QDir classDir(classPath());
        ASSERT_TRUE(classDir.mkpath(name));
        if (withDevice) {
            const QString hardware = tree.filePath(QStringLiteral("devices/") + name);
            ASSERT_TRUE(QDir().mkpath(hardware));
            ASSERT_TRUE(QFile::link(hardware, classDir.filePath(name + QStringLiteral("/device"))));
        }
        if (!type.isEmpty()) {
            QFile typeFile(classDir.filePath(name + QStringLiteral("/type")));
            ASSERT_TRUE(typeFile.open(QIODevice::WriteOnly));
            typeFile.write(type);
        }
    }

    QString classPath() const { return tree.filePath(QStringLiteral("class")); }

    QTemporaryDir tree;
};

TEST_F(TtyClassTree, ListsPortsWithHardwareInNumberOrder)
{
    addTty(QStringLiteral("ttyUSB0"), true);
    addTty(QStringLiteral("ttyS0"), true, "4\n");
    addTty(QStringLiteral("ttyS1"), true, "0\n"); // a legacy port with no UART behind it
    addTty(QStringLiteral("ttyACM0"), true);
    addTty(QStringLiteral("tty0"), false);
    addTty(QStringLiteral("console"), false);
    addTty(QStringLiteral("ttyS10"), true, "4\n");
    addTty(QStringLiteral("ttyS2"), true, "4\n");

    EXPECT_EQ(ListSerialPorts(classPath()),
              QStringList({"/dev/ttyACM0", "/dev/ttyS0", "/dev/ttyS2", "/dev/ttyS10", "/dev/ttyUSB0"}));
}

TEST_F(TtyClassTree, NoPortsIsAnEmptyList)
{
    EXPECT_EQ(ListSerialPorts(classPath()), QStringList());

    addTty(QStringLiteral("tty1"), false);
    addTty(QStringLiteral("ptmx"), false);
    addTty(QStringLiteral("ttyS3"), true, "0\n");
    EXPECT_EQ(ListSerialPorts(classPath()), QStringList());
}

TEST_F(TtyClassTree, UnreadableSourceRaisesErreurDouverture)
{
    QFile regular(tree.filePath(QStringLiteral("regular")));
    ASSERT_TRUE(regular.open(QIODevice::WriteOnly));
    regular.close();

    for (const QString &source : {tree.filePath(QStringLiteral("missing")), regular.fileName()}) {
        try {
            ListSerialPorts(source);
            ADD_FAILURE() << "no error for " << qPrintable(source);
        } catch (const PortListingError &error) {
            EXPECT_STREQ(error.what(), "erreur d'ouverture") << qPrintable(source);
        }
    }
}

} // namespace
