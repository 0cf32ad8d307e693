// The port box: read again each time it opens, and ports that keep their names.

#include "link/port_listing.h"
#include "support/window_fixture.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace koltar;

namespace {

TEST(PortBox, IsReadAgainEachTimeItOpensAndKeepsItsText)
{
    auto ports = std::make_shared<QStringList>(QStringList {"/dev/ttyS0"});
    WindowUnderTest window({.listSerialPorts = [ports] { return *ports; },
                            .settingsFile = "[Serial]\r\nPort=/dev/ttyS0\r\n"});
    QComboBox *box = window->ComboBox_ComPort;
    ASSERT_EQ(box->currentText(), "/dev/ttyS0");

    *ports = {"/dev/ttyUSB0", "/dev/ttyS0"}; // an adapter plugged in after the start
    box->showPopup();
    EXPECT_EQ(listEntries(box), *ports);
    EXPECT_EQ(box->currentText(), "/dev/ttyS0");
    EXPECT_EQ(box->currentIndex(), 1);
    box->hidePopup();

    window.usePort("/dev/typed-by-hand");
    *ports = {"/dev/ttyS0"};
    box->showPopup();
    EXPECT_EQ(listEntries(box), *ports);
    EXPECT_EQ(box->currentText(), "/dev/typed-by-hand");
    EXPECT_EQ(box->currentIndex(), -1);
    box->hidePopup();
    EXPECT_TRUE(window.boxes.texts.isEmpty());
}

TEST(PortBox, AListingFailureOnOpeningIsReportedAndTheEntriesStay)
{
    auto fail = std::make_shared<bool>(false);
    WindowUnderTest window({.listSerialPorts = [fail]() -> QStringList {
        if (*fail)
            throw PortListingError("erreur d'ouverture");
        return {"/dev/ttyS0", "/dev/ttyS1"};
    },
                            .settingsFile = "[Serial]\r\nPort=/dev/ttyS0\r\n"});
    QComboBox *box = window->ComboBox_ComPort;
    *fail = true;
    box->showPopup();
    EXPECT_EQ(window.boxes.texts, QStringList {"erreur d'ouverture"});
    EXPECT_EQ(window.boxes.titles, QStringList {"Error"});
    EXPECT_EQ(listEntries(box), QStringList({"/dev/ttyS0", "/dev/ttyS1"}));
    EXPECT_EQ(box->currentText(), "/dev/ttyS0");
    box->hidePopup();
}

// A machine with one USB adapter, in trees of the test's own.
class AdapterMachine : public ::testing::Test
{
protected:
    AdapterMachine()
    {
        const QDir root(tree.path());
        root.mkpath("class/ttyS0");
        root.mkpath("devices/ttyS0");
        QFile::link(tree.filePath("devices/ttyS0"), tree.filePath("class/ttyS0/device"));
        root.mkpath("by-id");
        root.mkpath("encoder");
    }

    // The adapter shows up as `kernelName`, under its stable name.
    void plugAdapterAs(const QString &kernelName)
    {
        const QDir root(tree.path());
        root.mkpath("class/" + kernelName);
        root.mkpath("devices/" + kernelName);
        QFile::link(tree.filePath("devices/" + kernelName), tree.filePath("class/" + kernelName + "/device"));
        QFile::remove(stableName());
        QFile::link("../../" + kernelName, stableName());
    }

    void unplug(const QString &kernelName)
    {
        QDir(tree.filePath("class/" + kernelName)).removeRecursively();
    }

    QString stableName() const { return tree.filePath("by-id/usb-FTDI_FT232R_A50285BI-if00-port0"); }
    QString encoderLink() const { return tree.filePath("encoder/port"); }

    WindowSetup machine(const QByteArray &settingsFile = {}) const
    {
        const PortSources sources {tree.filePath("class"), tree.filePath("by-id"), encoderLink()};
        return {.listSerialPorts = [sources] { return ListSerialPorts(sources); },
                .settingsFile = settingsFile};
    }

    QTemporaryDir tree;
};

TEST_F(AdapterMachine, TheAdapterComesFirstByItsStableName)
{
    plugAdapterAs("ttyUSB0");
    WindowUnderTest window(machine());
    EXPECT_EQ(listEntries(window->ComboBox_ComPort),
              QStringList({stableName(), "/dev/ttyUSB0", "/dev/ttyS0"}));
}

TEST_F(AdapterMachine, StoredStableNameIsRestoredAfterTheAdapterCameBackUnderAnotherNumber)
{
    plugAdapterAs("ttyUSB0");
    QByteArray stored;
    {
        WindowUnderTest window(machine());
        window.usePort(stableName());
        ASSERT_TRUE(window.close());
        stored = window.storedSettings();
    }
    unplug("ttyUSB0");
    plugAdapterAs("ttyUSB1");
    WindowUnderTest window(machine(stored));
    EXPECT_EQ(window->ComboBox_ComPort->currentText(), stableName());
    EXPECT_EQ(window->ComboBox_ComPort->currentIndex(), 0);
}

TEST_F(AdapterMachine, EncoderLinkKeepsItsPlaceAcrossRestartsWhileTheEncoderRuns)
{
    QFile pts(tree.filePath("pts-5"));
    ASSERT_TRUE(pts.open(QIODevice::WriteOnly));
    ASSERT_TRUE(QFile::link(pts.fileName(), encoderLink()));
    QByteArray stored;
    {
        WindowUnderTest window(machine());
        EXPECT_EQ(listEntries(window->ComboBox_ComPort), QStringList({encoderLink(), "/dev/ttyS0"}));
        window.usePort(encoderLink());
        ASSERT_TRUE(window.close());
        stored = window.storedSettings();
    }
    {
        WindowUnderTest window(machine(stored));
        EXPECT_EQ(window->ComboBox_ComPort->currentText(), encoderLink());
    }
    // Once the encoder is gone its link is no port, and the box is emptied as for any port
    // the machine no longer lists.
    ASSERT_TRUE(pts.remove());
    WindowUnderTest window(machine(stored));
    EXPECT_EQ(listEntries(window->ComboBox_ComPort), QStringList({"/dev/ttyS0"}));
    EXPECT_EQ(window->ComboBox_ComPort->currentText(), "");
}

} // namespace
