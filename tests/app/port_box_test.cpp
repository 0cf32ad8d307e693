// The port box: read again each time it opens, and ports that keep their names.

#include "app/port_box.h"
#include "app/send_line.h"
#include "app/typing_limited_edit.h"
#include "link/port_listing.h"
#include "support/pseudo_terminal.h"
#include "support/window_fixture.h"

#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QFileInfo>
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

// The entries of the port box, with the ones marked as not connected shown so.
QStringList entriesMarked(const PortBox *box)
{
    QStringList all;
    for (int i = 0; i < box->count(); ++i)
        all << box->itemText(i) + (box->isAbsentEntry(i) ? " (absent)" : "");
    return all;
}

TEST(PortBox, AStoredPortNotListedIsKeptAsTheTextAndListedAsAbsent)
{
    const QString stored = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    for (const QStringList &ports : {QStringList {}, QStringList {"/dev/ttyS0", "/dev/ttyS1"}}) {
        SCOPED_TRACE(ports.join(' ').toStdString());
        auto listed = std::make_shared<QStringList>(ports);
        WindowUnderTest window({.listSerialPorts = [listed] { return *listed; },
                                .settingsFile = "[Serial]\r\nPort=" + stored.toUtf8() + "\r\n"});
        PortBox *box = window->ComboBox_ComPort;
        EXPECT_EQ(box->currentText(), stored);
        EXPECT_EQ(entriesMarked(box), QStringList(ports) << stored + " (absent)");
        EXPECT_EQ(box->currentIndex(), ports.size());
        EXPECT_FALSE(box->itemData(ports.size(), Qt::ToolTipRole).toString().isEmpty());

        // Read again while still absent: it stays, and another choice leaves it listed.
        box->showPopup();
        box->hidePopup();
        EXPECT_EQ(entriesMarked(box), QStringList(ports) << stored + " (absent)");
        if (!ports.isEmpty()) {
            box->setCurrentIndex(0);
            box->showPopup();
            box->hidePopup();
            EXPECT_EQ(entriesMarked(box), QStringList(ports) << stored + " (absent)");
            box->setCurrentIndex(ports.size());
        }
        EXPECT_EQ(box->currentText(), stored);

        // Once the machine lists it, it is an entry like any other.
        *listed = QStringList {stored} + ports;
        box->showPopup();
        box->hidePopup();
        EXPECT_EQ(entriesMarked(box), *listed);
        EXPECT_EQ(box->currentIndex(), 0);
        EXPECT_TRUE(window.boxes.texts.isEmpty());
    }
}

// The kept port is what a send opens: once the device is there, the bytes reach it.
TEST(PortBox, AKeptPortIsSentToOnceItsDeviceExists)
{
    PseudoTerminal pty;
    QTemporaryDir dir;
    const QString link = dir.filePath("adapter");
    WindowUnderTest window({.ports = {"/dev/ttyS0"}, .settingsFile = "[Serial]\r\nPort=" + link.toUtf8() + "\r\n"});
    ASSERT_EQ(window->ComboBox_ComPort->currentText(), link);

    click(window->Button_Send_RT);
    ASSERT_TRUE(window.waitForSends());
    ASSERT_EQ(window.boxes.informativeTexts.size(), 1);
    EXPECT_TRUE(window.boxes.informativeTexts[0].contains("no such device")) << window.boxes.informativeTexts[0].toStdString();

    ASSERT_TRUE(QFile::link(pty.slavePath(), link));
    window->Edit_RT->setText("Morning show");
    click(window->Button_Send_RT);
    ASSERT_TRUE(window.waitForSends());
    EXPECT_TRUE(pty.waitUntil([](const QByteArray &received) { return received == "RTMorning show\r"; }))
        << pty.received().toStdString();
    EXPECT_EQ(window.boxes.texts.size(), 1);
}

// A long path shows its start and the device's end, and is still what a send opens and the
// send line names.
TEST(PortBox, ALongPathShowsItsEndAndStaysWholeInTheBox)
{
    PseudoTerminal pty;
    QTemporaryDir dir;
    const QString link = dir.filePath("run-user-koltar-encoders/studio-b-rack-2/koltar-encoder-root/port");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(link).path()));
    ASSERT_TRUE(QFile::link(pty.slavePath(), link));
    WindowUnderTest window;
    window.usePort(link);
    window->show();
    auto *box = window->ComboBox_ComPort;
    auto *edit = dynamic_cast<PortNameEdit *>(box->lineEdit());
    ASSERT_NE(edit, nullptr);
    ASSERT_LT(box->width(), edit->fontMetrics().horizontalAdvance(link)) << "the path is wider than the box";

    EXPECT_EQ(box->currentText(), link);
    EXPECT_EQ(edit->text(), link);
    const QString shown = edit->shownText();
    const QStringList around = shown.split(QChar(u'\u2026'));
    ASSERT_EQ(around.size(), 2) << shown.toStdString();
    const QFontMetrics metrics = edit->fontMetrics();
    EXPECT_TRUE(link.startsWith(around[0]) && around[0].size() >= 3) << shown.toStdString();
    EXPECT_TRUE(link.endsWith(around[1]) && around[1].endsWith("-root/port")) << shown.toStdString();
    EXPECT_GT(metrics.horizontalAdvance(around[1]), metrics.horizontalAdvance(around[0])) << "more of the end";
    EXPECT_LT(metrics.horizontalAdvance(shown), edit->width());
    EXPECT_EQ(box->toolTip(), link);
    EXPECT_EQ(edit->toolTip(), link);

    // Editing shows the text itself.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window.form()));
    edit->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return edit->hasFocus(); }));
    EXPECT_EQ(edit->shownText(), link);
    window->Edit_RT->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !edit->hasFocus(); }));
    EXPECT_EQ(edit->shownText(), shown);

    window->Edit_RT->setText("Morning show");
    click(window->Button_Send_RT);
    ASSERT_TRUE(window.waitForSends());
    EXPECT_TRUE(pty.waitUntil([](const QByteArray &received) { return received == "RTMorning show\r"; }))
        << pty.received().toStdString();
    ASSERT_EQ(window->SendLine_Status->log().entries().size(), 1);
    EXPECT_TRUE(window->SendLine_Status->log().entries()[0].text.endsWith(" sent to " + link))
        << window->SendLine_Status->log().entries()[0].text.toStdString();
    EXPECT_TRUE(window.boxes.texts.isEmpty());
}

// The system would cut the name at the NUL and open the device named before it.
TEST(PortBox, AStoredPortHoldingANulIsRefusedWithTheReason)
{
    PseudoTerminal pty;
    const QString cut = pty.slavePath() + QChar(u'\0') + "junk";
    WindowUnderTest window({.ports = {pty.slavePath()}, .settingsFile = "[Serial]\r\nPort=" + cut.toUtf8() + "\r\n"});
    ASSERT_EQ(window->ComboBox_ComPort->currentText(), cut);
    click(window->Button_Send_RT);
    ASSERT_TRUE(window.waitForSends());
    ASSERT_EQ(window.boxes.informativeTexts.size(), 1);
    EXPECT_TRUE(window.boxes.informativeTexts[0].contains("holds a NUL character"))
        << window.boxes.informativeTexts[0].toStdString();

    // The listed entry afterwards: the reader sees openings in order.
    window->ComboBox_ComPort->setCurrentIndex(0);
    click(window->Button_Send_RT);
    ASSERT_TRUE(pty.waitForClosedOpenings(1));
    EXPECT_EQ(pty.openings().size(), 1u) << "the cut name was opened";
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

    // What a run that chose `port` and closed left in the settings file; empty when it did not
    // close.
    QByteArray settingsAfterChoosing(const QString &port) const
    {
        WindowUnderTest window(machine());
        window.usePort(port);
        return window.close() ? window.storedSettings() : QByteArray();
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
    const QByteArray stored = settingsAfterChoosing(stableName());
    ASSERT_FALSE(stored.isEmpty()) << "the window did not close";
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
    // Once the encoder is gone its link is no port: kept as the box's text, listed as absent.
    ASSERT_TRUE(pts.remove());
    WindowUnderTest window(machine(stored));
    EXPECT_EQ(entriesMarked(window->ComboBox_ComPort), QStringList({"/dev/ttyS0", encoderLink() + " (absent)"}));
    EXPECT_EQ(window->ComboBox_ComPort->currentText(), encoderLink());
}

// The adapter is unplugged when the panel starts and the operator presses Exit: the port
// stays in the file, and the adapter is there in the list once it enumerates.
TEST_F(AdapterMachine, AStoredAdapterUnpluggedAtTheStartIsSavedBackUnchanged)
{
    plugAdapterAs("ttyUSB0");
    const QByteArray stored = settingsAfterChoosing(stableName());
    ASSERT_FALSE(stored.isEmpty()) << "the window did not close";
    ASSERT_TRUE(stored.contains("Port=" + stableName().toUtf8() + "\r\n"));
    unplug("ttyUSB0");
    ASSERT_TRUE(QFile::remove(stableName()));

    WindowUnderTest window(machine(stored));
    PortBox *box = window->ComboBox_ComPort;
    EXPECT_EQ(box->currentText(), stableName());
    EXPECT_EQ(entriesMarked(box), QStringList({"/dev/ttyS0", stableName() + " (absent)"}));

    plugAdapterAs("ttyUSB0");
    box->showPopup();
    box->hidePopup();
    EXPECT_EQ(entriesMarked(box), QStringList({stableName(), "/dev/ttyUSB0", "/dev/ttyS0"}));
    EXPECT_EQ(box->currentIndex(), 0);

    unplug("ttyUSB0");
    ASSERT_TRUE(QFile::remove(stableName()));
    ASSERT_TRUE(window.close());
    EXPECT_EQ(window.storedSettings(), stored);
}

} // namespace
