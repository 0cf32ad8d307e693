#include "commands/station_text.h"
#include "commands/command_texts.h"
#include "support/beside_test_program.h"

#include <QFile>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <array>
#include <chrono>
#include <optional>
#include <gtest/gtest.h>

using namespace koltar;

namespace {

using Clock = std::chrono::steady_clock;

// The complete lines of a groups file as it is now.
QList<QByteArray> groupLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = file.readAll().split('\n');
    lines.removeLast(); // after the last line feed: nothing, or a line being written
    return lines;
}

struct Group {
    std::array<quint16, 4> blocks {};
    int type() const { return blocks[1] >> 12; }
    int segment() const { return blocks[1] & (type() == 0 ? 3 : 15); }
};

Group parseGroup(const QByteArray &line)
{
    Group group;
    const QList<QByteArray> blocks = line.split(' ');
    EXPECT_EQ(blocks.size(), 4) << line.toStdString();
    for (qsizetype i = 0; i < std::min<qsizetype>(4, blocks.size()); ++i)
        group.blocks[size_t(i)] = blocks[i].toUShort(nullptr, 16);
    return group;
}

// What a decoder has after reading `lines`: PI, PS and radiotext as far as heard.
struct Heard {
    QSet<int> pis;
    QByteArray ps = QByteArray(8, '?');
    QByteArray radiotext = QByteArray(64, '?');

    explicit Heard(const QList<QByteArray> &lines)
    {
        for (const QByteArray &line : lines) {
            const Group group = parseGroup(line);
            pis.insert(group.blocks[0]);
            if (group.type() == 0) {
                ps[2 * group.segment()] = char(group.blocks[3] >> 8);
                ps[2 * group.segment() + 1] = char(group.blocks[3]);
            } else if (group.type() == 2) {
                for (int i = 0; i < 2; ++i) {
                    radiotext[4 * group.segment() + 2 * i] = char(group.blocks[2 + i] >> 8);
                    radiotext[4 * group.segment() + 2 * i + 1] = char(group.blocks[2 + i]);
                }
            }
        }
    }
};

// The real program in headless mode, as scripts and end-to-end tests drive it.
class HeadlessProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        program.setProgram(besideTestProgram(KOLTAR_ENCODER_PROGRAM));
        program.setArguments({"--headless", "--link", linkPath, "--eeprom", eepromPath,
                              "--groups", groupsPath, "--groups-changes", groupChangesPath});
        program.start();
        ASSERT_TRUE(program.waitForStarted());
        const QByteArray first = readLine();
        ASSERT_TRUE(first.startsWith("port: ")) << first.toStdString();
        portPath = QString::fromLocal8Bit(first.mid(6).trimmed());
        const QJsonObject powerOn = nextJson();
        ASSERT_EQ(powerOn["event"].toString(), "power-on");
        ASSERT_TRUE(powerOn["ok"].toBool());
    }

    void TearDown() override
    {
        if (program.state() != QProcess::NotRunning) {
            program.closeWriteChannel();
            if (!program.waitForFinished(10000))
                program.kill();
        }
        // Sanitizer reports of the program land here.
        EXPECT_EQ(program.readAllStandardError(), QByteArray());
    }

    // The next line; empty when none came whole within 10 s.
    QByteArray readLine()
    {
        const QDeadlineTimer deadline(10000);
        while (!program.canReadLine()) {
            if (deadline.hasExpired() || !program.waitForReadyRead(int(deadline.remainingTime())))
                return {};
        }
        return program.readLine();
    }

    QJsonObject nextJson()
    {
        const QByteArray line = readLine();
        const QJsonDocument json = QJsonDocument::fromJson(line);
        EXPECT_TRUE(json.isObject()) << line.toStdString();
        return json.object();
    }

    // One send cycle as the panel makes it: open, write, pause, write, close.
    void sendCycle(const QList<QByteArray> &texts)
    {
        QSerialPort port(linkPath);
        port.setBaudRate(QSerialPort::Baud9600);
        port.setDataBits(QSerialPort::Data8);
        port.setParity(QSerialPort::NoParity);
        port.setStopBits(QSerialPort::OneStop);
        port.setFlowControl(QSerialPort::NoFlowControl);
        ASSERT_TRUE(port.open(QIODevice::ReadWrite)) << port.errorString().toStdString();
        for (qsizetype i = 0; i < texts.size(); ++i) {
            if (i > 0)
                QThread::msleep(250);
            port.write(texts[i]);
            while (port.bytesToWrite() > 0)
                ASSERT_TRUE(port.waitForBytesWritten(1000));
        }
        port.close();
    }

    // Sends one cycle and returns the state after each of its commands.
    const QJsonObject send(const QList<QByteArray> &texts)
    {
        sendCycle(texts);
        QJsonObject last;
        for (const QByteArray &text : texts) {
            last = nextJson();
            EXPECT_EQ(last["hex"].toString().toLatin1(), text.toHex(' ').toUpper());
            EXPECT_TRUE(last["ok"].toBool()) << last["error"].toString().toStdString();
        }
        return last["state"].toObject();
    }

    QTemporaryDir folder;
    QString linkPath = folder.filePath("encoder-port");
    QString eepromPath = folder.filePath("eeprom.json");
    QString groupsPath = folder.filePath("groups.txt");
    QString groupChangesPath = folder.filePath("group-changes.txt");
    QString portPath;
    QProcess program;
};

TEST_F(HeadlessProgram, FirstLineNamesThePortAndTheLinkPointsToIt)
{
    EXPECT_TRUE(portPath.startsWith("/dev/pts/")) << portPath.toStdString();
    EXPECT_EQ(QFileInfo(linkPath).symLinkTarget(), portPath);
}

TEST_F(HeadlessProgram, CommandsSentAsThePanelSendsThemArriveDecoded)
{
    const QJsonObject afterPs =
        send({psRollingCommand("HELLO WORLD"), dsCommand(2, PsStep::Scrolling)});
    EXPECT_EQ(afterPs["ps"]["text"].toString(), "HELLO WORLD HELLO W");
    EXPECT_EQ(afterPs["ps"]["step"].toInt(), 1);
    EXPECT_EQ(afterPs["ps"]["periodMs"].toInt(), 2000);
    EXPECT_EQ(afterPs["ps"]["frames"].toArray().first().toString(), "HELLO WO");

    const QJsonObject afterRt =
        send({rtCommand(koltar::encodeText(QString::fromUtf8("Café müsik"), koltar::TextBytes::RdsCharset).bytes)});
    EXPECT_EQ(afterRt["rt"]["hex"].toString(), "43 61 66 82 20 6D 99 73 69 6B");
    EXPECT_EQ(afterRt["rt"]["text"].toString(), QString::fromUtf8("Café müsik"));
    EXPECT_EQ(afterRt["rt"]["notInRdsCharset"].toInt(), 0);

    send({piCommand("C201")});
    send({ptCommand(10)});
    send({diCommand(1)});
    send({flagCommand("TA", true)});
    send({flagCommand("TP", true)});
    send({afCommand(2, {105, 116, 130, 205, 205, 205, 205})});
    const QJsonObject state = send({tiCommand({2024, 2, 29, 23, 59})});
    EXPECT_EQ(state["pi"].toString(), "C201");
    EXPECT_EQ(state["pty"]["name"].toString(), "Pop Music");
    EXPECT_EQ(state["di"]["name"].toString(), "Stereo");
    EXPECT_TRUE(state["ta"].toBool());
    EXPECT_TRUE(state["tp"].toBool());
    EXPECT_FALSE(state["ms"].toBool());
    EXPECT_EQ(state["af"]["mhz"].toArray(), (QJsonArray {"98.0", "99.1", "100.5"}));
    EXPECT_EQ(state["ct"]["text"].toString(), "2024-02-29 23:59 +00:00");

    // The 4A group in the groups file carries the TI bytes unchanged.
    QFile groups(groupChangesPath);
    ASSERT_TRUE(groups.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = groups.readAll().split('\n');
    const QRegularExpression groupLine(QStringLiteral("^[0-9A-F]{4}( [0-9A-F]{4}){3}$"));
    for (const QByteArray &line : lines.first(lines.size() - 1))
        EXPECT_TRUE(groupLine.match(QString::fromLatin1(line)).hasMatch()) << line.toStdString();
    EXPECT_TRUE(lines.contains("C201 4541 D7A3 7EC0")) << "4A, TP, PTY 10, MJD 60369, 23:59";
}

TEST_F(HeadlessProgram, RefusedCommandIsReportedAndChangesNothing)
{
    const QJsonObject before = send({ptCommand(7)});
    sendCycle({ptCommand(-1)});
    const QJsonObject refused = nextJson();
    EXPECT_FALSE(refused["ok"].toBool());
    EXPECT_EQ(refused["text"].toString(), "PT-1");
    EXPECT_TRUE(refused["error"].toString().contains("out of range"));
    EXPECT_EQ(refused["state"].toObject(), before);
}

TEST_F(HeadlessProgram, StoreAndRecallUseTheEepromFile)
{
    send({ptCommand(5)});
    send({storeMemoryCommand()});
    EXPECT_TRUE(QFile::exists(eepromPath));
    EXPECT_EQ(send({ptCommand(9)})["pty"]["code"].toInt(), 9);
    EXPECT_EQ(send({recallMemoryCommand()})["pty"]["code"].toInt(), 5);
}

TEST_F(HeadlessProgram, EndsCleanlyOnTerminationSignal)
{
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_FALSE(QFileInfo(linkPath).isSymLink());
}

TEST_F(HeadlessProgram, EndsWhenItsInputPipeCloses)
{
    program.closeWriteChannel();
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_FALSE(QFileInfo(linkPath).isSymLink());
}

TEST_F(HeadlessProgram, TypedAtTerminalSpeedIsUnderstood)
{
    // A technician in a serial terminal: one key a second.
    QSerialPort port(linkPath);
    port.setBaudRate(QSerialPort::Baud9600);
    ASSERT_TRUE(port.open(QIODevice::ReadWrite)) << port.errorString().toStdString();
    for (char key : QByteArray("PT5")) {
        port.write(&key, 1);
        ASSERT_TRUE(port.waitForBytesWritten(1000));
        EXPECT_FALSE(program.waitForReadyRead(1000)) << "logged before its carriage return";
    }
    port.write("\r");
    ASSERT_TRUE(port.waitForBytesWritten(1000));
    const QJsonObject typed = nextJson();
    EXPECT_TRUE(typed["ok"].toBool()) << typed["error"].toString().toStdString();
    EXPECT_EQ(typed["text"].toString(), "PT5");
    EXPECT_EQ(typed["state"]["pty"]["code"].toInt(), 5);
}

TEST_F(HeadlessProgram, ADecoderStartingAtAnyGroupHasTheStationWithinFourSeconds)
{
    const QByteArray radiotext = "Hello listeners, this is the virtual encoder on air, 64 bytes!!!";
    ASSERT_EQ(radiotext.size(), 64);
    send({"PSKOLTARFM\r"});
    send({rtCommand(radiotext)});
    send({piCommand("C201")});
    // The stream takes a new PS frame at its next cycle, at most 8 groups on.
    const qsizetype changed = groupLines(groupsPath).size() + 8;
    const qsizetype fourSeconds = 45; // 4 s at 11.4 groups a second
    QList<QByteArray> lines;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (lines = groupLines(groupsPath)).size() >= changed + 2 * fourSeconds; },
                                20000))
        << lines.size() << " groups";
    for (qsizetype start = changed; start < changed + fourSeconds; ++start) {
        SCOPED_TRACE(start);
        const Heard heard(lines.mid(start, fourSeconds));
        EXPECT_EQ(heard.pis, QSet<int> {0xC201});
        EXPECT_EQ(heard.ps, "KOLTARFM");
        EXPECT_EQ(heard.radiotext.left(radiotext.size()), radiotext);
    }
}

// The stream keeps an absolute schedule, so the count between two growths of the file is
// exact to the wake-up latency: ten seconds hold the rate to well within 1%.
TEST_F(HeadlessProgram, GroupsGoAtTheRdsRateInTheirOrderForTenSeconds)
{
    // The moment the file is first seen to hold `count` groups or more, and how many then;
    // nullopt when it did not within `deadline`.
    const auto grownTo = [this](qsizetype count, std::chrono::seconds deadline)
        -> std::optional<std::pair<Clock::time_point, qsizetype>> {
        const auto until = Clock::now() + deadline;
        do {
            const qsizetype now = groupLines(groupsPath).size();
            if (now >= count)
                return std::pair {Clock::now(), now};
            QThread::msleep(2);
        } while (Clock::now() < until);
        return std::nullopt;
    };
    // Timed from a growth of a stream that has begun, to the growth ten seconds of groups on.
    const auto begun = grownTo(1, std::chrono::seconds(10));
    ASSERT_TRUE(begun) << "no group in 10 s";
    const auto first = grownTo(begun->second + 1, std::chrono::seconds(10));
    ASSERT_TRUE(first) << "no group in 10 s after the first " << begun->second;
    const auto [start, startCount] = *first;
    const qsizetype tenSeconds = 114;
    const auto last = grownTo(startCount + tenSeconds, std::chrono::seconds(30));
    ASSERT_TRUE(last) << "not " << tenSeconds << " groups more in 30 s";
    const auto [end, endCount] = *last;
    const double seconds = std::chrono::duration<double>(end - start).count();
    const double rdsRate = 1187.5 / 104;
    EXPECT_NEAR(double(endCount - startCount) / seconds, rdsRate, rdsRate * 0.01)
        << endCount - startCount << " groups in " << seconds << " s";

    // 0A and 2A in turn from the first group on; the 0A segments in order.
    const QList<QByteArray> lines = groupLines(groupsPath);
    ASSERT_GE(lines.size(), 110);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        const Group group = parseGroup(lines[i]);
        ASSERT_EQ(group.type(), i % 2 == 0 ? 0 : 2);
        if (group.type() == 0) {
            ASSERT_EQ(group.segment(), (i / 2) % 4);
        }
    }
}

} // namespace
