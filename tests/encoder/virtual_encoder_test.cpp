#include "commands/command_texts.h"
#include "commands/station_text.h"
#include "encoder/core/eeprom_file.h"
#include "encoder/core/state_json.h"
#include "encoder/core/virtual_encoder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace koltar;

namespace {

using koltar::encoder::LogEntry;
using koltar::encoder::StationState;
using koltar::encoder::VirtualEncoder;

// A text in the bytes the panel sends by default.
QByteArray asThePanelSends(const char *text)
{
    return encodeText(QString::fromUtf8(text), TextBytes::RdsCharset).bytes;
}

// What an encoder logs while it powers on.
QList<LogEntry> powerOnLog(VirtualEncoder &encoder)
{
    QList<LogEntry> logged;
    const QObject listening; // ends the connection on return
    QObject::connect(&encoder, &VirtualEncoder::logged, &listening,
                     [&](const LogEntry &entry) { logged.append(entry); });
    encoder.powerOn();
    return logged;
}

class VirtualEncoderTest : public ::testing::Test
{
protected:
    VirtualEncoderTest() : eepromPath(folder.filePath("eeprom/eeprom.json")), device(eepromPath)
    {
        QObject::connect(&device, &VirtualEncoder::logged,
                         [this](const LogEntry &entry) { entries.append(entry); });
    }

    // Sends the texts as one burst and returns the entries they produced.
    QList<LogEntry> send(const QList<QByteArray> &texts)
    {
        QByteArray burst;
        for (const QByteArray &text : texts)
            burst += text;
        const qsizetype before = entries.size();
        device.receive(burst);
        return entries.mid(before);
    }

    LogEntry sendOne(const QByteArray &text)
    {
        const QList<LogEntry> produced = send({text});
        EXPECT_EQ(produced.size(), 1) << text.toStdString();
        return produced.value(0);
    }

    // A station with every field away from its default.
    void setUpStation()
    {
        const QList<LogEntry> produced = send({
            psRollingCommand("HELLO WORLD"),
            dsCommand(2, PsStep::Scrolling),
            rtCommand(asThePanelSends("grüß dich")),
            piCommand("C201"),
            ptCommand(10),
            diCommand(1),
            flagCommand("TA", true),
            flagCommand("TP", true),
            flagCommand("MS", true),
            afCommand(2, {105, 116, 130, 205, 205, 205, 205}),
            tiCommand({2024, 2, 29, 23, 59}),
        });
        for (const LogEntry &entry : produced)
            ASSERT_TRUE(entry.ok) << entry.message.toStdString();
    }

    QTemporaryDir folder;
    QString eepromPath;
    VirtualEncoder device;
    QList<LogEntry> entries;
};

TEST_F(VirtualEncoderTest, StationStateFollowsThePanelsCommands)
{
    setUpStation();
    StationState expected;
    expected.ps = "HELLO WORLD HELLO W";
    expected.psSpeed = 4;
    expected.psStep = 1;
    expected.radiotext = "gr\x99\x8D dich";
    expected.radiotextAb = true;
    expected.pi = 0xC201;
    expected.programmeType = 10;
    expected.decoderId = 1;
    expected.trafficAnnouncement = true;
    expected.trafficProgramme = true;
    expected.music = true;
    expected.alternativeFrequencies = {105, 116, 130};
    expected.clock = koltar::rds::ClockBytes {1, 215, 163, 126, 192};
    EXPECT_EQ(device.state(), expected);
    EXPECT_EQ(entries.last().state, expected);

    const LogEntry paged = sendOne(psPagedCommand(psPagesAsSent({"RADIO", "", "FM"})));
    EXPECT_EQ(paged.state.ps, "RADIO   FM      ");
    EXPECT_EQ(sendOne(dsCommand(-1, PsStep::Paged)).state.psSpeed, 1);
    EXPECT_EQ(sendOne(afCommand(0, {})).state.alternativeFrequencies, QList<int> {});
    EXPECT_FALSE(sendOne(flagCommand("TA", false)).state.trafficAnnouncement);
}

TEST_F(VirtualEncoderTest, RefusedLinesAreLoggedAndChangeNothing)
{
    setUpStation();
    const StationState before = device.state();
    const QList<QByteArray> refused = {
        "PT-1\r", "DI-1\r", "PI0,-1\r", "XY1\r", "DS0,1\r", "TA2\r", "\r",
        "AF226,-2,25,205,205,205,205,205\r", "TI1,178,21,128,0\r", "SM1\r",
        "RT" + QByteArray(600, 'x') + "\r",
    };
    const QList<LogEntry> produced = send(refused);
    ASSERT_EQ(produced.size(), refused.size());
    for (qsizetype i = 0; i < produced.size(); ++i) {
        SCOPED_TRACE(refused[i].left(40).toStdString());
        EXPECT_FALSE(produced[i].ok);
        EXPECT_FALSE(produced[i].message.isEmpty());
        EXPECT_EQ(produced[i].state, before);
    }
    EXPECT_EQ(produced[0].bytes, "PT-1\r");
    EXPECT_TRUE(produced.last().message.contains("longer than 512 bytes"));
    EXPECT_EQ(device.state(), before);
    // The line after them is read as usual.
    EXPECT_TRUE(sendOne(ptCommand(3)).ok);
}

TEST_F(VirtualEncoderTest, BytesReadWithWrongLineSettingsAreOneBurstUntilGoodBytesCome)
{
    const StationState before = device.state();
    const QString wrongSpeed = "line set to 38400 baud";
    device.receive("PSHAL"); // the start of a line, then garbage
    device.receive("PI18,52\r", wrongSpeed);
    device.receive("TA1\r", wrongSpeed);
    ASSERT_EQ(entries.size(), 1) << "the burst is logged when it ends";
    EXPECT_EQ(entries[0].bytes, "PSHAL");
    EXPECT_FALSE(entries[0].ok);

    const QList<LogEntry> afterBurst = send({"PI18,52\r"});
    ASSERT_EQ(afterBurst.size(), 2);
    EXPECT_EQ(afterBurst[0].bytes, "PI18,52\rTA1\r");
    EXPECT_FALSE(afterBurst[0].ok);
    EXPECT_EQ(afterBurst[0].message, wrongSpeed);
    EXPECT_EQ(afterBurst[0].state, before);
    EXPECT_TRUE(afterBurst[1].ok);
    EXPECT_EQ(afterBurst[1].state.pi, 0x1234);
}

TEST_F(VirtualEncoderTest, LongBurstAtTheWrongSpeedIsOneBoundedEntry)
{
    // Megabytes without a carriage return, in the chunks a port reads.
    const QByteArray chunk(4096, '\xF0');
    const qsizetype chunks = 1024;
    for (qsizetype i = 0; i < chunks; ++i)
        device.receive(chunk, "line set to 115200 baud");
    EXPECT_TRUE(entries.isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !entries.isEmpty(); }, 5000)) << "the burst's end was never logged";
    ASSERT_EQ(entries.size(), 1);
    EXPECT_FALSE(entries[0].ok);
    EXPECT_EQ(entries[0].bytes, chunk.left(koltar::encoder::maxLineBytes));
    EXPECT_TRUE(entries[0].message.startsWith("line set to 115200 baud"));
    EXPECT_TRUE(entries[0].message.contains("4194304 bytes in all, the first 512 shown"))
        << entries[0].message.toStdString();
}

TEST_F(VirtualEncoderTest, AnUnfinishedLineWaitsForItsCarriageReturn)
{
    // Longer than the panel ever pauses, as slow as a person typing.
    device.receive("PSHEL");
    QTest::qWait(600);
    device.receive("LO");
    QTest::qWait(600);
    EXPECT_TRUE(entries.isEmpty());
    device.receive("\r");
    ASSERT_EQ(entries.size(), 1);
    EXPECT_TRUE(entries[0].ok);
    EXPECT_EQ(entries[0].state.ps, "HELLO");
}

TEST_F(VirtualEncoderTest, RadiotextAbFlagFlipsOnlyWhenTheTextOnAirChanges)
{
    const QByteArray onAir(64, 'a');
    struct Step {
        QByteArray radiotext;
        bool flips;
    };
    const Step steps[] = {
        {"one", true},
        {"one", false},
        {"two", true},
        {onAir, true},
        {onAir + "past the 64 bytes on air", false},
        {onAir + "other bytes past them", false},
        {onAir, false},
        {onAir.chopped(1), true},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.radiotext.toStdString());
        const bool before = device.state().radiotextAb;
        const LogEntry entry = sendOne("RT" + step.radiotext + "\r");
        ASSERT_TRUE(entry.ok);
        EXPECT_EQ(entry.state.radiotext, step.radiotext);
        EXPECT_EQ(entry.state.radiotextAb != before, step.flips);
    }
}

TEST_F(VirtualEncoderTest, StoreThenRecallBringsBackTheStationButNotTheClock)
{
    setUpStation();
    const StationState stored = device.state();
    const LogEntry store = sendOne(storeMemoryCommand());
    ASSERT_TRUE(store.ok) << store.message.toStdString();
    EXPECT_TRUE(QFile::exists(eepromPath));
    EXPECT_EQ(store.state, stored);

    const QList<LogEntry> changes = send({psScrollingCommand("OTHER"), dsCommand(8, PsStep::Paged),
                                          rtCommand("new text"), piCommand("1234"), ptCommand(0),
                                          diCommand(4), flagCommand("TA", false),
                                          flagCommand("TP", false), flagCommand("MS", false),
                                          afCommand(0, {}), tiCommand({2011, 1, 1, 0, 0})});
    for (const LogEntry &entry : changes)
        ASSERT_TRUE(entry.ok);
    const StationState changed = device.state();

    const LogEntry recall = sendOne(recallMemoryCommand());
    ASSERT_TRUE(recall.ok) << recall.message.toStdString();
    StationState expected = stored;
    expected.clock = changed.clock;
    // The radiotext changed back: a new text for receivers.
    expected.radiotextAb = !changed.radiotextAb;
    EXPECT_EQ(device.state(), expected);
}

// The EEPROM file is wherever its user put it: a link at its path stays, and the file it
// leads to is stored to, keeping its mode, with nothing left beside either.
TEST_F(VirtualEncoderTest, StoreThroughALinkReplacesTheFileItLeadsTo)
{
    ASSERT_TRUE(QDir(folder.path()).mkpath("eeprom"));
    ASSERT_TRUE(QDir(folder.path()).mkpath("kept"));
    const QString kept = folder.filePath("kept/station.json");
    QFile old(kept);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.close();
    ASSERT_EQ(::chmod(QFile::encodeName(kept).constData(), 0640), 0);
    ASSERT_TRUE(QFile::link("../kept/station.json", eepromPath));

    setUpStation();
    const StationState stored = device.state();
    const LogEntry store = sendOne(storeMemoryCommand());
    ASSERT_TRUE(store.ok) << store.message.toStdString();

    EXPECT_EQ(QFileInfo(eepromPath).symLinkTarget(), kept);
    const encoder::EepromContents read = encoder::readEeprom(kept);
    ASSERT_EQ(read.status, encoder::EepromContents::Status::Stored) << read.error.toStdString();
    EXPECT_EQ(read.stored.pi, stored.pi);
    EXPECT_EQ(read.stored.ps, stored.ps);
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(kept).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    const auto everything = QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot;
    EXPECT_EQ(QDir(folder.filePath("eeprom")).entryList(everything), QStringList {"eeprom.json"});
    EXPECT_EQ(QDir(folder.filePath("kept")).entryList(everything), QStringList {"station.json"});
}

TEST_F(VirtualEncoderTest, RecallWithoutAStoreIsRefused)
{
    setUpStation();
    const StationState before = device.state();
    const LogEntry recall = sendOne(recallMemoryCommand());
    EXPECT_FALSE(recall.ok);
    EXPECT_TRUE(recall.message.contains("blank")) << recall.message.toStdString();
    EXPECT_EQ(device.state(), before);
}

TEST_F(VirtualEncoderTest, DamagedEepromIsRefused)
{
    setUpStation();
    ASSERT_TRUE(sendOne(storeMemoryCommand()).ok);
    QFile file(eepromPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject good = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    ASSERT_FALSE(good.isEmpty());

    struct Damage {
        const char *field;
        QJsonValue value; // Undefined: the field is missing
    };
    const Damage damages[] = {
        {"programmeType", 32},  {"programmeType", 1.5},   {"psStep", 3},     {"psSpeed", 0},
        {"pi", 65536},          {"ps", "zz"},             {"radiotext", 7},  {"ta", 1},
        {"af", QJsonArray {1, 2, 3, 4, 5, 6, 7, 8}},      {"af", QJsonArray {206}},
        {"decoderId", QJsonValue::Undefined},
    };
    const StationState before = device.state();
    for (const Damage &damage : damages) {
        SCOPED_TRACE(damage.field);
        QJsonObject damaged = good;
        if (damage.value.isUndefined())
            damaged.remove(damage.field);
        else
            damaged.insert(damage.field, damage.value);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(damaged).toJson());
        file.close();
        const LogEntry recall = sendOne(recallMemoryCommand());
        EXPECT_FALSE(recall.ok);
        EXPECT_TRUE(recall.message.contains(damage.field)) << recall.message.toStdString();
        EXPECT_EQ(device.state(), before);
    }
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("not json");
    file.close();
    EXPECT_FALSE(sendOne(recallMemoryCommand()).ok);
    EXPECT_EQ(device.state(), before);
}

TEST_F(VirtualEncoderTest, RecallFromAFifoIsRefusedWithoutWaiting)
{
    setUpStation();
    QDir().mkpath(QFileInfo(eepromPath).absolutePath());
    ASSERT_EQ(::mkfifo(QFile::encodeName(eepromPath).constData(), 0600), 0);
    const StationState before = device.state();
    const LogEntry recall = sendOne(recallMemoryCommand());
    EXPECT_FALSE(recall.ok);
    EXPECT_TRUE(recall.message.contains("a FIFO, not a regular file")) << recall.message.toStdString();
    EXPECT_EQ(device.state(), before);
}

TEST_F(VirtualEncoderTest, StoreThatCannotWriteIsAnError)
{
    // A plain file where the EEPROM's folder should be.
    QFile blocker(folder.filePath("eeprom"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const LogEntry store = sendOne(storeMemoryCommand());
    EXPECT_FALSE(store.ok);
    EXPECT_TRUE(store.message.contains("not written")) << store.message.toStdString();
}

TEST_F(VirtualEncoderTest, PowerOnRecallsTheEeprom)
{
    setUpStation();
    ASSERT_TRUE(sendOne(storeMemoryCommand()).ok);
    StationState expected = device.state();
    expected.clock.reset();

    VirtualEncoder restarted(eepromPath);
    const QList<LogEntry> powerOn = powerOnLog(restarted);
    ASSERT_EQ(powerOn.size(), 1);
    EXPECT_EQ(powerOn[0].kind, LogEntry::Kind::PowerOn);
    EXPECT_TRUE(powerOn[0].ok);
    EXPECT_EQ(restarted.state().ps, expected.ps);
    EXPECT_EQ(restarted.state().radiotext, expected.radiotext);
    EXPECT_EQ(restarted.state().alternativeFrequencies, expected.alternativeFrequencies);
    EXPECT_EQ(restarted.state().pi, expected.pi);
    EXPECT_FALSE(restarted.state().clock);
}

TEST_F(VirtualEncoderTest, PowerOnWithBlankOrDamagedEepromStartsFromDefaults)
{
    device.powerOn();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_TRUE(entries[0].ok);
    EXPECT_EQ(device.state(), StationState {});

    QDir().mkpath(QFileInfo(eepromPath).absolutePath());
    QFile file(eepromPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"ps\": 1}");
    file.close();
    VirtualEncoder restarted(eepromPath);
    const QList<LogEntry> powerOn = powerOnLog(restarted);
    ASSERT_EQ(powerOn.size(), 1);
    EXPECT_FALSE(powerOn[0].ok);
    EXPECT_TRUE(powerOn[0].message.contains("unreadable"));
    EXPECT_EQ(restarted.state(), StationState {});
}

// The encoder reads PS and RT through the RDS character set, as receivers do, and
// flags only what the set lacks; UTF-8 from a panel set to send it goes on air as
// its bytes, and the log says what it was meant to be.
TEST_F(VirtualEncoderTest, TextsReadThroughTheRdsCharacterSet)
{
    const struct {
        const char *what;
        QByteArray command;
        const char *field;
        const char *shown;
        int notInRdsCharset;
        const char *note; // empty: no note at all
    } cases[] = {
        {"radiotext as the panel sends it", rtCommand(asThePanelSends("Beyoncé - Halo")), "rt",
         "Beyoncé - Halo", 0, ""},
        {"PS as the panel sends it", psRollingCommand(asThePanelSends("Motörhead"), TextBytes::RdsCharset),
         "ps", "Motörhead Motörhe", 0, ""},
        {"a byte the set lacks", rtCommand("Halo\xFF!"), "rt", "Halo !", 1,
         "1 byte(s) not in the RDS character set"},
        {"UTF-8", rtCommand("Caf\xC3\xA9"), "rt", "CafÈ€", 0,
         "the bytes read as UTF-8 \"Café\"; receivers show \"CafÈ€\""},
    };
    for (const auto &c : cases) {
        const LogEntry entry = sendOne(c.command);
        ASSERT_TRUE(entry.ok) << c.what;
        const QJsonObject json = QJsonDocument::fromJson(koltar::encoder::logEntryJsonLine(entry)).object();
        const QJsonObject text = json["state"][c.field].toObject();
        EXPECT_EQ(text["text"].toString(), QString::fromUtf8(c.shown)) << c.what;
        EXPECT_EQ(text["notInRdsCharset"].toInt(), c.notInRdsCharset) << c.what;
        EXPECT_EQ(json["text"].toString(), QString::fromLatin1(c.field).toUpper() + QString::fromUtf8(c.shown))
            << c.what;
        if (*c.note == 0) {
            EXPECT_TRUE(entry.notes.isEmpty()) << c.what << ": " << entry.notes.join("; ").toStdString();
        } else {
            ASSERT_EQ(entry.notes.size(), 1) << c.what;
            EXPECT_TRUE(entry.notes[0].contains(QString::fromUtf8(c.note))) << entry.notes[0].toStdString();
        }
    }
}

TEST_F(VirtualEncoderTest, LogLineIsOneJsonObjectWithTheStateAfterIt)
{
    setUpStation();
    const QByteArray line = koltar::encoder::logEntryJsonLine(entries.last());
    ASSERT_TRUE(line.endsWith('\n'));
    EXPECT_EQ(line.count('\n'), 1);
    const QJsonObject json = QJsonDocument::fromJson(line).object();
    EXPECT_EQ(json["event"].toString(), "received");
    EXPECT_TRUE(json["ok"].toBool());
    EXPECT_EQ(json["text"].toString(), "TI1,215,163,126,192");
    EXPECT_EQ(json["hex"].toString(), "54 49 31 2C 32 31 35 2C 31 36 33 2C 31 32 36 2C 31 39 32 0D");
    const QJsonObject state = json["state"].toObject();
    EXPECT_EQ(state["pi"].toString(), "C201");
    EXPECT_EQ(state["pty"]["name"].toString(), "Pop Music");
    EXPECT_EQ(state["di"]["name"].toString(), "Stereo");
    EXPECT_EQ(state["ps"]["text"].toString(), "HELLO WORLD HELLO W");
    EXPECT_EQ(state["ps"]["periodMs"].toInt(), 2000);
    EXPECT_EQ(state["ps"]["frames"].toArray().size(), 12);
    EXPECT_EQ(state["rt"]["text"].toString(), QString::fromUtf8("grüß dich"));
    EXPECT_EQ(state["rt"]["onAir"].toString(), QString::fromUtf8("grüß dich"));
    EXPECT_EQ(state["rt"]["notInRdsCharset"].toInt(), 0);
    EXPECT_EQ(state["af"]["countCode"].toInt(), 227);
    EXPECT_EQ(state["af"]["mhz"].toArray(), (QJsonArray {"98.0", "99.1", "100.5"}));
    EXPECT_EQ(state["ct"]["date"].toString(), "2024-02-29");
    EXPECT_EQ(state["ct"]["hour"].toInt(), 23);
    EXPECT_EQ(state["ct"]["minute"].toInt(), 59);

    const QJsonObject refused =
        QJsonDocument::fromJson(koltar::encoder::logEntryJsonLine(sendOne("PT-1\r"))).object();
    EXPECT_FALSE(refused["ok"].toBool());
    EXPECT_TRUE(refused["error"].toString().contains("out of range"));
}

} // namespace
