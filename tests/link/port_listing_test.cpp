#include "link/port_listing.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace koltar;

namespace {

// Stand-ins for /sys/class/tty (one directory per tty, a `device` link for those with
// hardware behind them, a `type` file for serial-core ports), /dev/serial/by-id and the
// virtual encoder's folder.
class PortTree : public ::testing::Test
{
protected:
    PortTree()
    {
        const QDir root(tree.path());
        root.mkpath(QStringLiteral("class"));
        root.mkpath(QStringLiteral("by-id"));
        root.mkpath(QStringLiteral("encoder"));
    }

    void addTty(const QString &name, bool withDevice, const QByteArray &type = {})
    {
        const QDir classDir(sources().sysClassTty);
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

    // A by-id link as udev makes it: relative, to the kernel's device node.
    void addStableName(const QString &name, const QString &kernelName)
    {
        ASSERT_TRUE(QFile::link(QStringLiteral("../../") + kernelName, byId(name)));
    }

    QString byId(const QString &name) const { return tree.filePath(QStringLiteral("by-id/") + name); }

    // The encoder's link, to a stand-in for its pseudo-terminal.
    void startEncoder()
    {
        QFile pts(tree.filePath(QStringLiteral("pts-5")));
        ASSERT_TRUE(pts.open(QIODevice::WriteOnly));
        ASSERT_TRUE(QFile::link(pts.fileName(), sources().encoderLink));
    }

    PortSources sources() const
    {
        return {tree.filePath(QStringLiteral("class")), tree.filePath(QStringLiteral("by-id")),
                tree.filePath(QStringLiteral("encoder/port"))};
    }

    QTemporaryDir tree;
};

TEST_F(PortTree, AdaptersWithTheirStableNamesFirstThenTheEncoderThenOtherPortsInNumberOrder)
{
    addTty(QStringLiteral("ttyUSB1"), true);
    addTty(QStringLiteral("ttyS0"), true, "4\n");
    addTty(QStringLiteral("ttyS1"), true, "0\n"); // a legacy port with no UART behind it
    addTty(QStringLiteral("ttyACM0"), true);
    addTty(QStringLiteral("ttyUSB0"), true);
    addTty(QStringLiteral("tty0"), false);
    addTty(QStringLiteral("console"), false);
    addTty(QStringLiteral("ttyS10"), true, "4\n");
    addTty(QStringLiteral("ttyS2"), true, "4\n");
    addStableName(QStringLiteral("usb-Prolific_PL2303-if00-port0"), QStringLiteral("ttyUSB1"));
    addStableName(QStringLiteral("usb-FTDI_FT232R_A50285BI-if00-port0"), QStringLiteral("ttyUSB0"));
    addStableName(QStringLiteral("usb-FTDI_FT232R_A50285BI-if01-port0"), QStringLiteral("ttyUSB0"));
    addStableName(QStringLiteral("usb-gone-if00-port0"), QStringLiteral("ttyUSB7"));
    QFile notALink(byId(QStringLiteral("README")));
    ASSERT_TRUE(notALink.open(QIODevice::WriteOnly));
    startEncoder();

    EXPECT_EQ(ListSerialPorts(sources()),
              QStringList({"/dev/ttyACM0",
                           byId("usb-FTDI_FT232R_A50285BI-if00-port0"),
                           byId("usb-FTDI_FT232R_A50285BI-if01-port0"),
                           "/dev/ttyUSB0",
                           byId("usb-Prolific_PL2303-if00-port0"),
                           "/dev/ttyUSB1",
                           sources().encoderLink,
                           "/dev/ttyS0", "/dev/ttyS2", "/dev/ttyS10"}));
}

TEST_F(PortTree, EncoderLinkIsListedOnlyWhileItLeadsToItsPort)
{
    addTty(QStringLiteral("ttyS0"), true, "4\n");
    EXPECT_EQ(ListSerialPorts(sources()), QStringList({"/dev/ttyS0"})) << "no encoder";

    startEncoder();
    EXPECT_EQ(ListSerialPorts(sources()), QStringList({sources().encoderLink, "/dev/ttyS0"}));

    ASSERT_TRUE(QFile::remove(tree.filePath(QStringLiteral("pts-5"))));
    EXPECT_EQ(ListSerialPorts(sources()), QStringList({"/dev/ttyS0"})) << "a link left behind";
}

TEST_F(PortTree, NoPortsIsAnEmptyList)
{
    EXPECT_EQ(ListSerialPorts(sources()), QStringList());

    addTty(QStringLiteral("tty1"), false);
    addTty(QStringLiteral("ptmx"), false);
    addTty(QStringLiteral("ttyS3"), true, "0\n");
    EXPECT_EQ(ListSerialPorts(sources()), QStringList());

    // Without any USB adapter plugged in, udev makes no by-id folder.
    addTty(QStringLiteral("ttyUSB0"), true);
    ASSERT_TRUE(QDir(tree.filePath(QStringLiteral("by-id"))).removeRecursively());
    EXPECT_EQ(ListSerialPorts(sources()), QStringList({"/dev/ttyUSB0"}));
}

TEST_F(PortTree, UnreadableSourceRaisesErreurDouverture)
{
    QFile regular(tree.filePath(QStringLiteral("regular")));
    ASSERT_TRUE(regular.open(QIODevice::WriteOnly));
    regular.close();

    for (const QString &source : {tree.filePath(QStringLiteral("missing")), regular.fileName()}) {
        PortSources unreadable = sources();
        unreadable.sysClassTty = source;
        try {
            ListSerialPorts(unreadable);
            ADD_FAILURE() << "no error for " << qPrintable(source);
        } catch (const PortListingError &error) {
            EXPECT_STREQ(error.what(), "erreur d'ouverture") << qPrintable(source);
        }
    }
}

TEST(EncoderLinkPath, InTheRuntimeFolderOrElseAFolderOfTheUsersOwnInTmp)
{
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", "/run/user/1234");
    EXPECT_EQ(encoderLinkPath(), "/run/user/1234/koltar-encoder/port");
    qunsetenv("XDG_RUNTIME_DIR");
    const QString inTmp = encoderLinkPath();
    EXPECT_TRUE(inTmp.startsWith("/tmp/koltar-encoder-")) << qPrintable(inTmp);
    EXPECT_TRUE(inTmp.endsWith("/port")) << qPrintable(inTmp);
    EXPECT_GT(inTmp.size(), QString("/tmp/koltar-encoder-/port").size()) << "a user name";
    if (!saved.isNull())
        qputenv("XDG_RUNTIME_DIR", saved);
}

} // namespace
