// The record of what was sent is kept under a name that stays with the encoder: every name of
// one encoder at one moment finds the same record, an adapter that comes back under another
// kernel name keeps it, and a virtual encoder that comes later on a pseudo-terminal number
// another one had is not taken for it.

#include "link/port_name.h"
#include "link/sent_record_file.h"
#include "support/pseudo_terminal.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>

using namespace koltar;

namespace {

const QDateTime recordedAt = QDateTime::fromString("2026-12-14T10:00:00Z", Qt::ISODate);

class RecordName : public ::testing::Test
{
protected:
    QString records() const { return dir.filePath("records"); }
    // Names as the system reaches them, as the record's name is: the temporary folder may be
    // reached through a link.
    QString place(const QString &name) const { return QFileInfo(dir.path()).canonicalFilePath() + "/" + name; }
    QString serial() const { return place("serial"); }

    SentRecordPlace recordOf(const QString &port) const { return sentRecordPlace(records(), port, serial()); }

    // `from` made anew as a link to `to`.
    void link(const QString &to, const QString &from) const
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(from).path()));
        QFile::remove(from);
        ASSERT_TRUE(QFile::link(to, from)) << from.toStdString();
    }

    void sendPi(const QString &port, int pi) const
    {
        ASSERT_EQ(changeSentRecord(recordOf(port), [&](SentRecord &r) { r.pi = SentValue<int> {pi, recordedAt}; }),
                  std::nullopt);
    }

    std::optional<int> piOf(const QString &port) const
    {
        const LoadedSentRecord loaded = loadSentRecord(recordOf(port));
        EXPECT_EQ(loaded.problem, QString());
        return loaded.record.pi ? std::optional<int>(loaded.record.pi->value) : std::nullopt;
    }

    QTemporaryDir dir;
};

TEST_F(RecordName, EveryNameOfOneVirtualEncoderFindsItsRecord)
{
    PseudoTerminal encoder;
    const QString encoderLink = place("run/koltar-encoder/port");
    link(encoder.slavePath(), encoderLink);
    link(encoderLink, place("home/encoder"));                 // the user's own name for it
    link(place("run/koltar-encoder"), place("run/by-alias")); // the link's folder by another way
    link("../home/encoder", place("run/relative"));           // a relative link to a link

    sendPi(place("home/encoder"), 0xD3C3);
    for (const QString &name : {encoderLink, place("home/encoder"), place("run/by-alias/port"), place("run/relative"),
                                place("run/koltar-encoder/../koltar-encoder/port")}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(recordOf(name).path, records() + "/" + fileStemOf(encoderLink) + ".json");
        EXPECT_EQ(piOf(name), 0xD3C3);
    }
}

// The link keeps its name between runs: the encoder behind it is the station's encoder,
// stopped or started again on another pseudo-terminal, as an adapter plugged in again is.
TEST_F(RecordName, AVirtualEncoderKeepsItsRecordBehindItsLinkWhileItIsGoneAndOnceItIsBack)
{
    const QString encoderLink = place("encoder-port");
    auto first = std::make_unique<PseudoTerminal>();
    link(first->slavePath(), encoderLink);
    sendPi(encoderLink, 0xD3C3);
    const QString path = recordOf(encoderLink).path;

    first.reset(); // the encoder ends, its link left behind it
    EXPECT_EQ(recordOf(encoderLink).path, path);
    EXPECT_EQ(piOf(encoderLink), 0xD3C3) << "a monitor started now finds what was sent";
    ASSERT_TRUE(QFile::remove(encoderLink)); // the link removed too
    EXPECT_EQ(recordOf(encoderLink).path, path);
    EXPECT_EQ(piOf(encoderLink), 0xD3C3);

    PseudoTerminal other; // holds the freed number, so that the encoder comes back on another
    PseudoTerminal second;
    link(second.slavePath(), encoderLink);
    EXPECT_EQ(recordOf(encoderLink).path, path);
    EXPECT_EQ(piOf(encoderLink), 0xD3C3);
    EXPECT_NE(recordOf(other.slavePath()).path, path) << "the number it had names another";
}

TEST_F(RecordName, AnEncoderOnAPseudoTerminalNumberAnotherHadBeforeStartsWithNoRecord)
{
    QString number;
    {
        PseudoTerminal earlier;
        number = earlier.slavePath();
        link(number, place("earlier-port"));
        sendPi(place("earlier-port"), 0xD3C3);
        // What a version that named records after the device left for that number.
        ASSERT_EQ(changeSentRecord(records() + "/" + fileStemOf(number) + ".json",
                                   [](SentRecord &r) { r.pi = SentValue<int> {0xD3C3, recordedAt}; }),
                  std::nullopt);
    }
    ASSERT_TRUE(QFile::remove(place("earlier-port")));
    PseudoTerminal later; // the kernel gives the lowest free number: mostly the same one
    link(later.slavePath(), place("later-port"));
    std::printf("earlier encoder on %s, later one on %s\n", qPrintable(number), qPrintable(later.slavePath()));

    EXPECT_NE(recordOf(place("later-port")).path, recordOf(place("earlier-port")).path);
    EXPECT_EQ(recordOf(place("later-port")).former, QString()) << "a pseudo-terminal's old record is no one's";
    EXPECT_EQ(piOf(place("later-port")), std::nullopt);
    sendPi(place("later-port"), 0x1234);
    EXPECT_EQ(piOf(place("earlier-port")), 0xD3C3) << "and the earlier one's stays its own";
}

// A pseudo-terminal stands in for the adapter's device: /dev/serial of the test's own leads to it.
TEST_F(RecordName, AnAdapterIsNamedByItsStableNameWhicheverNameIsGivenAndKeepsItWhenItMoves)
{
    PseudoTerminal ttyUSB0;
    PseudoTerminal ttyUSB1;
    const QString byId = serial() + "/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    const QString byPath = serial() + "/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0";
    const QString stable = records() + "/" + fileStemOf(byId) + ".json";
    link(ttyUSB0.slavePath(), byId);
    link(ttyUSB0.slavePath(), byPath);
    link(byId, place("my-encoder"));

    sendPi(ttyUSB0.slavePath(), 0xD3C3);
    for (const QString &name : {ttyUSB0.slavePath(), byId, byPath, place("my-encoder")}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(recordOf(name).path, stable);
        EXPECT_EQ(piOf(name), 0xD3C3);
    }

    // Unplugged: the stable name leads nowhere, and still names the adapter.
    link(place("gone/ttyUSB0"), byId);
    link(place("gone/ttyUSB0"), byPath);
    for (const QString &name : {byId, place("my-encoder")}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(recordOf(name).path, stable);
        EXPECT_EQ(piOf(name), 0xD3C3);
    }

    // Back under another kernel name.
    link(ttyUSB1.slavePath(), byId);
    link(ttyUSB1.slavePath(), byPath);
    for (const QString &name : {ttyUSB1.slavePath(), byId, byPath, place("my-encoder")}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(recordOf(name).path, stable);
        EXPECT_EQ(piOf(name), 0xD3C3);
    }
    EXPECT_NE(recordOf(ttyUSB0.slavePath()).path, stable) << "the name it had is no longer the adapter's";

    // A device with a by-path link alone is named by that one.
    ASSERT_TRUE(QFile::remove(byId));
    EXPECT_EQ(recordOf(ttyUSB1.slavePath()).path, records() + "/" + fileStemOf(byPath) + ".json");
}

// Records written before were named after the device a name resolved to.
TEST_F(RecordName, ARecordKeptUnderItsDevicesNameIsCarriedOnUnderTheStableOne)
{
    const QString byId = serial() + "/by-id/usb-Prolific_USB-Serial_Controller-if00-port0";
    link("/dev/null", byId); // a real device that is no pseudo-terminal
    const QString former = records() + "/dev-null.json";
    ASSERT_EQ(changeSentRecord(former, [](SentRecord &r) { r.pi = SentValue<int> {0xD3C3, recordedAt}; }), std::nullopt);

    const SentRecordPlace stable = recordOf("/dev/null");
    EXPECT_EQ(stable.path, records() + "/" + fileStemOf(byId) + ".json");
    EXPECT_EQ(stable.former, former);
    EXPECT_EQ(piOf(byId), 0xD3C3) << "read while the new record does not exist";
    ASSERT_EQ(changeSentRecord(stable, [](SentRecord &r) { r.radiotext = SentValue<QByteArray> {"Halo", recordedAt}; }),
              std::nullopt);
    const LoadedSentRecord carried = loadSentRecord(stable.path);
    ASSERT_TRUE(carried.record.pi && carried.record.radiotext);
    EXPECT_EQ(carried.record.pi->value, 0xD3C3);
    EXPECT_EQ(carried.record.radiotext->value, "Halo");
    EXPECT_FALSE(loadSentRecord(former).record.radiotext) << "the former file is left as it was";

    // Once the new record exists, the former is no longer read.
    ASSERT_EQ(changeSentRecord(former, [](SentRecord &r) { r.pi = SentValue<int> {0x1234, recordedAt}; }), std::nullopt);
    EXPECT_EQ(piOf(byId), 0xD3C3);
}

} // namespace
