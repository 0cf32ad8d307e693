// koltar-monitor as a process, as a monitoring system, a service and a person run it: on the
// virtual encoder's MPX after koltar-send's sends, on an encoder that came back with an old
// memory and is put right by --repair, on groups files with losses and another station, on
// nothing at all, on a stand-in rtl_fm; its alarms, its stop, its command line.

#include "commands/command_texts.h"
#include "link/sent_record_file.h"
#include "link/sent_record_update.h"
#include "platform/file_descriptor.h"
#include "rds_signal/round_trip.h"
#include "support/beside_test_program.h"
#include "support/case_name.h"
#include "support/own_time.h"
#include "tools/monitor/monitor_program_helpers.h"
#include "tools/send_program.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace koltar;
using namespace monitor_test;

namespace {

using namespace std::chrono_literals;

// Raw MPX at 171 kHz: two bytes a sample.
constexpr qint64 bytesASecond = 2 * 171000;

QString monitorPath()
{
    return besideTestProgram(KOLTAR_MONITOR_PATH);
}

QByteArray firstLine(const QByteArray &text)
{
    return text.left(text.indexOf('\n'));
}

class MonitorProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        environment = monitorEnvironment(dir);
        // koltar-send, started by the test's own helper, takes the test's environment.
        qputenv("XDG_STATE_HOME", dir.filePath("state").toLocal8Bit());
        qputenv("XDG_RUNTIME_DIR", dir.filePath("runtime").toLocal8Bit());
    }

    void TearDown() override
    {
        for (QProcess *program : {&encoder, &watcher}) {
            if (program->state() != QProcess::NotRunning) {
                program->kill();
                program->waitForFinished(5000);
            }
        }
    }

    void startProcess(QProcess &program, const QString &path, const QStringList &arguments)
    {
        program.setProcessEnvironment(environment);
        program.setWorkingDirectory(dir.path());
        endsWithTheTest(program);
        program.start(path, arguments);
        ASSERT_TRUE(program.waitForStarted());
    }

    ProgramRun runMonitor(const QStringList &arguments, const QString &standardInput = QProcess::nullDevice())
    {
        QProcess program;
        program.setStandardInputFile(standardInput);
        startProcess(program, monitorPath(), arguments);
        return runToItsEnd(program, 60000);
    }

    // The virtual encoder, headless, its MPX written to `mpx`; it ends when the test closes its input.
    void startEncoder(const QString &mpx)
    {
        encoder.setStandardOutputFile(dir.filePath("encoder.out"));
        // On a link that keeps its name between runs, as a station runs it.
        port = dir.filePath("encoder-port");
        startProcess(encoder, besideTestProgram(KOLTAR_ENCODER_PATH),
                     {"--headless", "--link", port, "--eeprom", dir.filePath("eeprom.json"), "--mpx", mpx});
        ASSERT_TRUE(waitFor([&] { return readFile("encoder.out").contains('\n'); }, 20s));
        const QByteArray line = firstLine(readFile("encoder.out"));
        ASSERT_TRUE(line.startsWith("port: ")) << line.toStdString();
    }

    void stopEncoder()
    {
        encoder.closeWriteChannel();
        ASSERT_TRUE(encoder.waitForFinished(20000));
        EXPECT_EQ(encoder.exitCode(), 0) << encoder.readAllStandardError().toStdString();
    }

    void send(const QStringList &command)
    {
        const ProgramRun run = runSendProgram(QStringList {"--port", port} + command, dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    }

    QByteArray readFile(const QString &name) const
    {
        QFile file(dir.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    void writeFile(const QString &name, const QByteArray &bytes)
    {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    qint64 sizeOf(const QString &name) const { return QFileInfo(dir.filePath(name)).size(); }

    // Waits until the encoder has written `seconds` more of its signal.
    void waitForSignal(const QString &name, int seconds)
    {
        const qint64 target = sizeOf(name) + seconds * bytesASecond;
        ASSERT_TRUE(waitFor([&] { return sizeOf(name) >= target; }, std::chrono::seconds(seconds * 4 + 10)));
    }

    QString recordPath(const QString &of) const { return sentRecordPath(dir.filePath("state") + "/koltar", of); }

    void writeRecord(const QString &of, const std::function<void(SentRecord &)> &change)
    {
        ASSERT_EQ(changeSentRecord(recordPath(of), change), std::nullopt);
    }

    static void recordStation(SentRecord &record)
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        record.pi = SentValue<int> {0xD3C3, now, true};
        record.programmeType = SentValue<int> {10, now, true};
        record.ps = SentValue<SentPs> {SentPs {"RADIO X", 2, 8}, now, true};
        record.radiotext = SentValue<QByteArray> {"Morning show", now, true};
    }

    QTemporaryDir dir;
    QProcessEnvironment environment;
    QProcess encoder;
    QProcess watcher;
    QString port;
};

TEST_F(MonitorProgram, ChecksWhatKoltarSendSentOnTheEncodersSignal)
{
    startEncoder(dir.filePath("mpx.raw"));
    // Another station first: the recording holds it before what was sent last.
    send({"pi", "1234"});
    send({"ps", "OLD FM"});
    waitForSignal("mpx.raw", 3);
    for (const QStringList &command :
         {QStringList {"pi", "D3C3"}, {"ps", "RADIO X"}, {"rt", "Beyoncé - Halo"}, {"pt", "10"}})
        send(command);
    const qint64 sent = sizeOf("mpx.raw");
    waitForSignal("mpx.raw", 4);
    writeFile("last.raw", readFile("mpx.raw").mid(sent));

    for (const char *recording : {"last.raw", "mpx.raw"}) {
        const ProgramRun run = runMonitor({"--mpx", dir.filePath(recording), "--port", port, "--check"});
        EXPECT_EQ(run.exitCode, 0) << run.standardOutput.toStdString() << run.standardError.toStdString();
        EXPECT_TRUE(run.standardOutput.startsWith("RDS OK - on air as sent: PI, PTY, PS, RT | lost_blocks="))
            << run.standardOutput.toStdString();
        EXPECT_TRUE(run.standardOutput.contains("\nRT     \"Beyoncé - Halo\"  \"Beyoncé - Halo\"  matches\n"))
            << run.standardOutput.toStdString();
        EXPECT_EQ(run.standardError, "");
    }

    const ProgramRun json = runMonitor({"--mpx", dir.filePath("mpx.raw"), "--port", port, "--check", "--json"});
    EXPECT_EQ(json.exitCode, 0);
    const QJsonObject answer = QJsonDocument::fromJson(json.standardOutput).object();
    EXPECT_EQ(answer["status"].toString(), "OK") << json.standardOutput.toStdString();
    EXPECT_EQ(json.standardOutput.count('\n'), 1);
    stopEncoder();
}

TEST_F(MonitorProgram, PutsRightWhatAnOldMemoryBroughtBackOnAir)
{
    startEncoder(dir.filePath("before.raw"));
    for (const QStringList &command : {QStringList {"pi", "D3C3"}, {"pt", "10"}, {"ps", "OLD FM"}, {"rt", "Old text"},
                                       {"store"}, {"ps", "RADIO X"}, {"rt", "Morning show"}})
        send(command);
    const SentRecord sent = loadSentRecord(recordPath(port)).record;
    stopEncoder();

    // Started again behind its link, on whatever pseudo-terminal it gets: the same encoder.
    startEncoder(dir.filePath("mpx.raw"));
    waitForSignal("mpx.raw", 4);

    const ProgramRun broken = runMonitor({"--mpx", dir.filePath("mpx.raw"), "--port", port, "--check"});
    EXPECT_EQ(broken.exitCode, 2) << broken.standardOutput.toStdString();
    EXPECT_TRUE(broken.standardOutput.startsWith(
        "RDS CRITICAL - PS differs: on air \"OLD FM  \", sent \"RADIO X\"; "
        "RT differs: on air \"Old text\", sent \"Morning show\" | "))
        << broken.standardOutput.toStdString();

    // Watching the live signal, fed from the growing recording as a receiver would hand it on.
    watcher.setProcessChannelMode(QProcess::SeparateChannels);
    startProcess(watcher, monitorPath(), {"--mpx", "-", "--port", port, "--repair", "--grace", "1"});
    QFile recording(dir.filePath("mpx.raw"));
    ASSERT_TRUE(recording.open(QIODevice::ReadOnly));
    QByteArray said;
    const bool repaired = waitFor([&] {
        watcher.write(recording.readAll());
        said += watcher.readAllStandardError();
        const QString text = QString::fromUtf8(said);
        return text.contains(QRegularExpression("all agree again: [^\n]*PS \"RADIO X\"")) &&
               text.contains(QRegularExpression("all agree again: [^\n]*RT \"Morning show\""));
    }, 90s);
    ASSERT_TRUE(repaired) << said.toStdString();
    EXPECT_TRUE(said.contains("PS sent again: \"RADIO X\"")) << said.toStdString();
    EXPECT_TRUE(QFile::exists(recordPath(port).replace(".json", ".on-air.json")));

    const std::optional<StopTime> stopped = signalAndTimeTheEnd(watcher, SIGTERM);
    ASSERT_TRUE(stopped);
    EXPECT_LT(stopped->own, 500ms);
    std::printf("koltar-monitor watching ended %lld ms after SIGTERM (%lld ms its own)\n",
                static_cast<long long>(stopped->wall.count()), static_cast<long long>(stopped->own.count()));
    EXPECT_EQ(watcher.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(recordPath(port).replace(".json", ".on-air.json")));

    waitForSignal("mpx.raw", 4);
    const ProgramRun fixed = runMonitor({"--mpx", dir.filePath("mpx.raw"), "--port", port, "--check"});
    EXPECT_EQ(fixed.exitCode, 0) << fixed.standardOutput.toStdString();
    const SentRecord after = loadSentRecord(recordPath(port)).record;
    EXPECT_EQ(after.ps->value, sent.ps->value);
    EXPECT_EQ(after.radiotext->value, sent.radiotext->value);
    EXPECT_EQ(after.pi->value, sent.pi->value);
    EXPECT_EQ(after.programmeType->value, sent.programmeType->value);
    stopEncoder();
}

// Decoder output with blocks lost, lines broken, one group of another PI that is an error,
// after a stretch of another station.
QByteArray damagedGroups()
{
    QByteArray lines = hexLines(stationGroups(0x1234, "OTHER FM", "Something else", 3));
    const QList<QByteArray> station = hexLines(stationGroups(0xD3C3, "RADIO X", "Morning show", 12)).split('\n');
    for (qsizetype i = 0; i < station.size(); ++i) {
        QByteArray line = station[i];
        if (i % 7 == 3)
            line = line.left(5) + "---- " + line.mid(10);
        if (i % 11 == 5)
            line = "D3C3 0#48 ZZZZ\r";
        if (i == 20)
            line = "BEEF" + line.mid(4);
        lines += line + "\r\n";
    }
    return lines;
}

TEST_F(MonitorProgram, ReadsGroupsWithLossesDamageAndAnotherStationFirst)
{
    writeRecord("/dev/ttyKOLTAR1", recordStation);
    writeFile("groups.txt", damagedGroups());

    const ProgramRun run = runMonitor({"--groups", dir.filePath("groups.txt"), "--port", "/dev/ttyKOLTAR1", "--check"});

    EXPECT_EQ(run.exitCode, 0) << run.standardOutput.toStdString() << run.standardError.toStdString();
    EXPECT_TRUE(run.standardOutput.startsWith("RDS OK - on air as sent: PI, PTY, PS, RT | lost_blocks="))
        << run.standardOutput.toStdString();
    EXPECT_FALSE(run.standardOutput.startsWith("RDS OK - on air as sent: PI, PTY, PS, RT | lost_blocks=0.0%"));
}

TEST_F(MonitorProgram, AnotherStationAtTheEndIsOneAlarm)
{
    writeRecord("/dev/ttyKOLTAR1", recordStation);
    writeFile("groups.txt", damagedGroups() + hexLines(stationGroups(0x1234, "OTHER FM", "Something else", 3)));

    const ProgramRun run = runMonitor({"--groups", dir.filePath("groups.txt"), "--port", "/dev/ttyKOLTAR1", "--check"});

    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.standardOutput.startsWith("RDS CRITICAL - PI differs: on air 1234, sent D3C3 (another station?) | "))
        << run.standardOutput.toStdString();
    // Every field in the table, what the other station sends beside what was sent.
    const QString table = QString::fromUtf8(run.standardOutput).replace(QRegularExpression(" {2,}"), "  ");
    for (const char *row : {"\nPI  D3C3  1234  differs\n", "\nPTY  Pop Music  Pop Music  matches\n",
                            "\nPS  \"RADIO X\"  \"OTHER FM\"  differs\n",
                            "\nRT  \"Morning show\"  \"Something else\"  differs\n"})
        EXPECT_TRUE(table.contains(row)) << row << run.standardOutput.toStdString();
    EXPECT_FALSE(firstLine(run.standardOutput).contains("PS differs")) << run.standardOutput.toStdString();
}

// PI 0000 and no name: the station's own encoder that lost its memory, not another station.
TEST_F(MonitorProgram, TellsAnEncoderThatLostItsMemory)
{
    writeRecord("/dev/ttyKOLTAR1", recordStation);
    const rds::GroupHeader blank {0x0000, 0, false};
    QList<rds::Group> groups;
    for (int round = 0; round < 12; ++round)
        groups += rds::psGroups(blank, {}, "        ");
    writeFile("groups.txt", hexLines(groups));

    const ProgramRun run = runMonitor({"--groups", dir.filePath("groups.txt"), "--port", "/dev/ttyKOLTAR1", "--check"});

    EXPECT_EQ(run.exitCode, 2) << run.standardOutput.toStdString();
    EXPECT_TRUE(run.standardOutput.startsWith("RDS CRITICAL - the encoder lost its memory: PI differs: on air 0000, "
                                              "sent D3C3; PTY differs: on air none, sent Pop Music; PS differs: "))
        << run.standardOutput.toStdString();
    EXPECT_FALSE(run.standardOutput.contains("another station")) << run.standardOutput.toStdString();
}

// After a recall the record knows nothing a sender sent: another station's groups are shown,
// never answered as sent.
TEST_F(MonitorProgram, AnotherStationAfterARecallIsNoOk)
{
    writeRecord("/dev/ttyKOLTAR1", [](SentRecord &record) {
        recordStation(record);
        applySentCommand(record, recallMemoryCommand(), QDateTime::currentDateTimeUtc());
    });
    writeFile("groups.txt", hexLines(stationGroups(0xD3C4, "OTHER FM", "Something else", 12)));

    const ProgramRun run = runMonitor({"--groups", dir.filePath("groups.txt"), "--port", "/dev/ttyKOLTAR1", "--check"});

    EXPECT_EQ(run.exitCode, 3) << run.standardOutput.toStdString();
    EXPECT_TRUE(run.standardOutput.startsWith("RDS UNKNOWN - nothing recorded as sent to compare: on air PI D3C4, "
                                              "PS \"OTHER FM\", RT \"Something else\" | "))
        << run.standardOutput.toStdString();
}

// The programme type as the station's receivers name it: the settings' names, or --rbds's;
// the JSON answer keeps its code for scripts, the name beside it.
TEST_F(MonitorProgram, NamesTheProgrammeTypeAsTheStationsReceiversDo)
{
    writeRecord("/dev/ttyKOLTAR1", recordStation);
    writeFile("groups.txt", hexLines(stationGroups(0xD3C3, "RADIO X", "Morning show", 6)));
    writeFile("rbds.ini", "[Device]\nProgrammeTypes=RBDS\n");
    const QStringList check {"--groups", dir.filePath("groups.txt"), "--port", "/dev/ttyKOLTAR1", "--check"};
    const struct {
        QStringList options;
        const char *row;
    } cases[] = {
        {{}, "\nPTY  Pop Music  Pop Music  matches\n"},
        {{"--settings", dir.filePath("rbds.ini")}, "\nPTY  Country  Country  matches\n"},
        {{"--rbds"}, "\nPTY  Country  Country  matches\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.options.join(' ').toStdString());
        const ProgramRun run = runMonitor(check + c.options);
        EXPECT_EQ(run.exitCode, 0) << run.standardOutput.toStdString() << run.standardError.toStdString();
        const QString table = QString::fromUtf8(run.standardOutput).replace(QRegularExpression(" {2,}"), "  ");
        EXPECT_TRUE(table.contains(c.row)) << run.standardOutput.toStdString();
    }

    const ProgramRun json = runMonitor(check + QStringList {"--json", "--rbds"});
    const QJsonArray fields = QJsonDocument::fromJson(json.standardOutput).object()["fields"].toArray();
    const auto pty = std::find_if(fields.begin(), fields.end(), [](const QJsonValue &row) {
        return row.toObject()["field"].toString() == "PTY";
    });
    ASSERT_NE(pty, fields.end()) << json.standardOutput.toStdString();
    EXPECT_EQ(pty->toObject()["sent"].toString(), "10");
    EXPECT_EQ(pty->toObject()["on_air"].toString(), "10");
    EXPECT_EQ(pty->toObject()["sent_name"].toString(), "Country");
    EXPECT_EQ(pty->toObject()["on_air_name"].toString(), "Country");
}

// A settings file that is there but cannot be read is said, not taken for the defaults silently.
TEST_F(MonitorProgram, SaysASettingsFileItCannotRead)
{
    writeFile("groups.txt", hexLines(stationGroups(0xD3C3, "RADIO X", "Morning show", 2)));
    ASSERT_TRUE(QDir(dir.path()).mkdir("settings.ini"));

    const ProgramRun run =
        runMonitor({"--groups", dir.filePath("groups.txt"), "--settings", dir.filePath("settings.ini"), "--check"});

    EXPECT_EQ(run.exitCode, 3);
    EXPECT_TRUE(run.standardError.contains(
        ("koltar-monitor: Cannot read \"" + dir.filePath("settings.ini") + "\": a folder, not a regular file\n").toUtf8()))
        << run.standardError.toStdString();
}

struct Nothing {
    const char *name;
    std::function<QByteArray()> content; // made when the case runs
    const char *option;
    bool onStandardInput;
};

class NoRds : public MonitorProgram, public ::testing::WithParamInterface<Nothing> {};

TEST_P(NoRds, IsNeverOk)
{
    writeRecord("/dev/ttyKOLTAR1", recordStation);
    writeFile("input", GetParam().content());
    const QString input = dir.filePath("input");

    const QStringList options {"--port", "/dev/ttyKOLTAR1", "--check", "--groups-out", dir.filePath("groups.txt")};
    const ProgramRun run = GetParam().onStandardInput ? runMonitor(QStringList {GetParam().option, "-"} + options, input)
                                                      : runMonitor(QStringList {GetParam().option, input} + options);

    EXPECT_EQ(run.exitCode, 2) << run.standardOutput.toStdString() << run.standardError.toStdString();
    EXPECT_TRUE(run.standardOutput.startsWith("RDS CRITICAL - no RDS received in ")) << run.standardOutput.toStdString();
    EXPECT_EQ(readFile("groups.txt").toStdString(), "");
}

QByteArray noise(qsizetype bytes)
{
    QByteArray data(bytes, 0);
    std::uint32_t state = 12345;
    for (char &byte : data) {
        state = state * 1664525 + 1013904223;
        byte = char(state >> 24);
    }
    return data;
}

// A programme without RDS, a minute of it at 171 kHz: the pilot, a tone on L+R and, in stereo,
// another on L-R, with white noise over the band at `noiseLevel` of full scale.
QByteArray programmeWithoutRds(bool stereo, double noiseLevel)
{
    rds::MpxSettings settings;
    settings.dataLevel = 0;
    settings.toneLevel = 0.3;
    std::vector<std::int16_t> samples = rds::trial::modulate(rds::trial::randomBits(std::size_t(60 * rds::BitRate), 5), settings);
    if (stereo)
        rds::trial::addStereoTone(samples, 0.3, settings.sampleRate);
    rds::trial::addNoise(samples, noiseLevel * noiseLevel, 6);
    return QByteArray(reinterpret_cast<const char *>(samples.data()), qsizetype(samples.size() * 2));
}

INSTANTIATE_TEST_SUITE_P(Inputs, NoRds,
                         ::testing::Values(
                             Nothing {"empty_MPX_file", [] { return QByteArray(); }, "--mpx", false},
                             Nothing {"silence", [] { return QByteArray(3 * bytesASecond, 0); }, "--mpx", false},
                             Nothing {"noise", [] { return noise(3 * bytesASecond); }, "--mpx", false},
                             Nothing {"pilot_tone_and_noise", [] { return programmeWithoutRds(false, 0.05); }, "--mpx", false},
                             Nothing {"stereo_programme_and_noise", [] { return programmeWithoutRds(true, 0.05); }, "--mpx",
                                      false},
                             Nothing {"silence_on_standard_input", [] { return QByteArray(bytesASecond, 0); }, "--mpx", true},
                             Nothing {"empty_groups_file", [] { return QByteArray(); }, "--groups", false},
                             Nothing {"garbage_lines", [] { return QByteArray("hello\nworld\n"); }, "--groups", true}),
                         caseName);

// Nothing to compare with, no record or no port at all: the check shows the station it heard
// and answers UNKNOWN.
TEST_F(MonitorProgram, NoRecordIsUnknownAndShowsTheStation)
{
    writeFile("groups.txt", hexLines(stationGroups(0xD3C3, "RADIO X", "Morning show", 2)));
    const struct {
        QStringList port;
        const char *summary;
    } cases[] = {
        {{"--port", "/dev/ttyKOLTAR2"}, "nothing was recorded as sent to /dev/ttyKOLTAR2 ("},
        {{}, "no port named: nothing to compare: on air "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.summary);
        const ProgramRun run = runMonitor(QStringList {"--groups", dir.filePath("groups.txt"), "--check"} + c.port);

        EXPECT_EQ(run.exitCode, 3);
        EXPECT_TRUE(run.standardOutput.startsWith(QByteArray("RDS UNKNOWN - ") + c.summary))
            << run.standardOutput.toStdString();
        EXPECT_TRUE(firstLine(run.standardOutput).contains(": on air PI D3C3, PS \"RADIO X \", RT \"Morning show\" | "))
            << run.standardOutput.toStdString();
        EXPECT_TRUE(run.standardOutput.contains("\nPS     (not recorded)  \"RADIO X \"  "))
            << run.standardOutput.toStdString();
    }
}

// With no port and no record it is a decoder: the groups out, the station in its log.
TEST_F(MonitorProgram, DecodesWithNoPortAndNoRecord)
{
    const QList<rds::Group> groups = stationGroups(0xD3C3, "RADIO X", "Morning show", 6);
    writeFile("station.raw", mpxOf(groups));

    const ProgramRun run = runMonitor({"--mpx", dir.filePath("station.raw"), "--groups-out", "-"});

    EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    EXPECT_EQ(run.standardOutput.toStdString(), hexLines(groups).toStdString());
    EXPECT_TRUE(run.standardError.contains("on air: PI D3C3")) << run.standardError.toStdString();
    EXPECT_TRUE(run.standardError.contains("started: decoding, no port named\n")) << run.standardError.toStdString();
}

// What it cannot start is UNKNOWN, watching or checking, as its help says: only a source
// that fails once it was read ends a watch with 1.
TEST_F(MonitorProgram, WhatItCannotStartExitsUnknown)
{
    writeFile("groups.txt", hexLines(stationGroups(0xD3C3, "RADIO X", "Morning show", 1)));
    const QString missing = dir.filePath("missing/file");
    const QByteArray notThere = ("cannot read \"" + missing + "\": No such file or directory").toUtf8();
    const struct {
        QStringList arguments;
        QByteArray error;
        QByteArray answer; // on standard output
    } cases[] = {
        {{"--groups", missing}, notThere, ""},
        {{"--groups", missing, "--check"}, "", "RDS UNKNOWN - " + notThere + " | "},
        {{"--groups", dir.filePath("groups.txt"), "--groups-out", missing},
         ("cannot write \"" + missing + "\": No such file or directory").toUtf8(), ""},
        {{"--mpx", missing, "--port", "/dev/ttyKOLTAR1"}, notThere, ""},
        {{"--mpx", missing, "--check", "--port", "/dev/ttyKOLTAR1"}, "", "RDS UNKNOWN - " + notThere + " | "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const ProgramRun run = runMonitor(c.arguments);
        EXPECT_EQ(run.exitCode, 3) << run.standardError.toStdString();
        EXPECT_TRUE(run.standardError.contains(c.error)) << run.standardError.toStdString();
        EXPECT_TRUE(run.standardOutput.startsWith(c.answer)) << run.standardOutput.toStdString();
        if (c.answer.isEmpty()) {
            EXPECT_EQ(run.standardOutput, "");
        }
    }
}

// What a file's header declares is checked before anything is built for it: too low for the
// subcarrier, or more than any receiver gives (a hostile header).
TEST_F(MonitorProgram, RefusesASampleRateTheDemodulatorDoesNotTake)
{
    writeRecord("/dev/ttyKOLTAR1", recordStation);
    const struct {
        int rate;
        const char *answer;
    } cases[] = {
        {96000, "a sample rate of 96000 Hz is too low for the 57 kHz subcarrier: 128000 Hz at least"},
        {2100000000, "a sample rate of 2100000000 Hz is more than a receiver gives: 2000000 Hz at most"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rate);
        SF_INFO info {};
        info.samplerate = c.rate;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE *file = sf_open(QFile::encodeName(dir.filePath("rate.wav")).constData(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr);
        std::vector<std::int16_t> silence(96000);
        sf_write_short(file, silence.data(), sf_count_t(silence.size()));
        sf_close(file);

        const ProgramRun run = runMonitor({"--mpx", dir.filePath("rate.wav"), "--port", "/dev/ttyKOLTAR1", "--check"});

        EXPECT_EQ(run.exitCode, 3);
        EXPECT_EQ(firstLine(run.standardOutput).toStdString(),
                  std::string("RDS UNKNOWN - ") + c.answer + " | lost_blocks=0.0%;5;20 groups=0");
    }
}

// Raw samples may look like MPEG audio frames, which have no header to tell them (a stretch of
// MPX in a few hundred does): a raw recording is read as raw samples all the same.
TEST_F(MonitorProgram, ReadsARawRecordingThatLooksLikeMpegFramesAsRawSamples)
{
    writeRecord("/dev/ttyKOLTAR1", recordStation);
    // MPEG-1 layer II frames, 32 kHz, 32 kbit/s, mono: 144 bytes each.
    const QByteArray frame = QByteArray("\xFF\xFD\x18\xC0", 4) + QByteArray(140, '\0');
    QFile raw(dir.filePath("looks-like.raw"));
    ASSERT_TRUE(raw.open(QIODevice::WriteOnly));
    raw.write(frame.repeated(2000));
    raw.close();

    const ProgramRun run = runMonitor({"--mpx", raw.fileName(), "--port", "/dev/ttyKOLTAR1", "--check"});

    EXPECT_FALSE(run.standardOutput.contains("sample rate")) << run.standardOutput.toStdString();
    EXPECT_FALSE(run.standardError.contains("MPEG")) << run.standardError.toStdString();
    EXPECT_TRUE(run.standardOutput.contains("groups=0")) << run.standardOutput.toStdString();
}

// A recording is judged on its end, not only on its average: the station's groups, then twelve
// seconds of silence, is RDS lost, though most of its blocks came.
TEST_F(MonitorProgram, JudgesARecordingThatEndsInSilenceOnItsEnd)
{
    writeRecord("/dev/ttyKOLTAR1", recordStation);
    constexpr qint64 twelveSeconds = 171000 * 2 * 12;
    writeFile("ends-silent.raw", mpxOf(stationGroups(0xD3C3, "RADIO X", "Morning show", 40)) + QByteArray(twelveSeconds, '\0'));

    const ProgramRun run =
        runMonitor({"--mpx", dir.filePath("ends-silent.raw"), "--port", "/dev/ttyKOLTAR1", "--check"});

    EXPECT_EQ(run.exitCode, 2) << run.standardOutput.toStdString();
    EXPECT_TRUE(run.standardOutput.startsWith("RDS CRITICAL - RDS lost: no good group in the last 12 s"))
        << run.standardOutput.toStdString();
}

// Every group of a recording is given, the last one too, though its last bits were still in
// the receiver's filters when the samples ended; and nothing that was not sent.
TEST_F(MonitorProgram, GivesEveryGroupOfARecordingToTheLast)
{
    writeRecord("/dev/ttyKOLTAR1", recordStation);
    QList<rds::Group> groups = stationGroups(0xD3C3, "RADIO X", "Morning show", 3);
    for (qsizetype i = 0; i < groups.size(); ++i)
        groups[i].blocks[3] = std::uint16_t(i); // each group its own
    writeFile("groups.raw", mpxOf(groups));

    const ProgramRun run = runMonitor({"--mpx", dir.filePath("groups.raw"), "--port", "/dev/ttyKOLTAR1", "--check",
                                       "--groups-out", dir.filePath("out.txt")});

    ASSERT_NE(run.exitCode, 3) << run.standardOutput.toStdString() << run.standardError.toStdString();
    EXPECT_EQ(readFile("out.txt").toStdString(), hexLines(groups).toStdString());
}

// A capture in floats, full scale ±1, as sound editors and SDR programs save one: read as the
// signal it is, never as silence.
TEST_F(MonitorProgram, ReadsTheGroupsOfAFloatRecording)
{
    writeRecord("/dev/ttyKOLTAR1", recordStation);
    const QList<rds::Group> groups = stationGroups(0xD3C3, "RADIO X", "Morning show", 3);
    const QByteArray raw = mpxOf(groups);
    std::vector<float> signal(std::size_t(raw.size() / 2));
    for (std::size_t i = 0; i < signal.size(); ++i) {
        std::int16_t sample;
        std::memcpy(&sample, raw.constData() + 2 * i, 2);
        signal[i] = sample / 32768.0f;
    }
    const struct {
        const char *name;
        int format;
    } cases[] = {
        {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {"float.au", SF_FORMAT_AU | SF_FORMAT_FLOAT},
        {"double.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SF_INFO info {};
        info.samplerate = 171000;
        info.channels = 1;
        info.format = c.format;
        SNDFILE *file = sf_open(QFile::encodeName(dir.filePath(c.name)).constData(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
        ASSERT_EQ(sf_write_float(file, signal.data(), sf_count_t(signal.size())), sf_count_t(signal.size()));
        sf_close(file);

        const ProgramRun run = runMonitor({"--mpx", dir.filePath(c.name), "--port", "/dev/ttyKOLTAR1", "--check",
                                           "--groups-out", dir.filePath("out.txt")});

        EXPECT_EQ(run.exitCode, 0) << run.standardOutput.toStdString() << run.standardError.toStdString();
        EXPECT_EQ(readFile("out.txt").toStdString(), hexLines(groups).toStdString());
    }
}

// rtl_fm stands in as a script on PATH that checks what it is asked and plays a recording.
class RtlSdr : public MonitorProgram
{
protected:
    void SetUp() override
    {
        MonitorProgram::SetUp();
        QDir(dir.path()).mkpath("bin");
        writeFile("station.raw", mpxOf(stationGroups(0xD3C3, "RADIO X", "Morning show", 40)));
        // With $SAYS, it finds no dongle it can use: it says that file and fails, as rtl_fm does.
        writeFile("bin/rtl_fm", "#!/bin/sh\n"
                                "[ -n \"$SAYS\" ] && { cat \"$SAYS\" >&2; exit 1; }\n"
                                "[ \"$*\" = \"-M fm -l 0 -A std -s 171k -F 9 -f 98.5M -g 20 -p 3\" ] ||"
                                " { echo \"rtl_fm asked: $*\" >&2; exit 7; }\n"
                                "exec cat \"$STATION\"\n");
        ASSERT_TRUE(QFile::setPermissions(dir.filePath("bin/rtl_fm"), QFile::ReadOwner | QFile::ExeOwner));
        environment.insert("STATION", dir.filePath("station.raw"));
        writeRecord("/dev/ttyKOLTAR1", recordStation);
    }
};

TEST_F(RtlSdr, ReadsTheStationThroughRtlFm)
{
    environment.insert("PATH", dir.filePath("bin") + ":" + environment.value("PATH"));

    const ProgramRun run = runMonitor({"--rtl-sdr", "98.5M", "--gain", "20", "--ppm", "3", "--port", "/dev/ttyKOLTAR1",
                                "--check"});

    EXPECT_EQ(run.exitCode, 0) << run.standardOutput.toStdString() << run.standardError.toStdString();
    EXPECT_TRUE(run.standardOutput.startsWith("RDS OK - on air as sent: PI, PTY, PS, RT | "))
        << run.standardOutput.toStdString();
}

TEST_F(RtlSdr, MissingRtlFmNamesItsPackage)
{
    environment.insert("PATH", dir.filePath("state"));

    const ProgramRun run = runMonitor({"--rtl-sdr", "98.5M", "--port", "/dev/ttyKOLTAR1", "--check"});

    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(firstLine(run.standardOutput),
              "RDS UNKNOWN - rtl_fm is not installed: it comes with Debian's package rtl-sdr | lost_blocks=0.0%;5;20 groups=0");
}

TEST_F(RtlSdr, RtlFmThatFailsIsSaidWatching)
{
    environment.insert("PATH", dir.filePath("bin") + ":" + environment.value("PATH"));

    const ProgramRun run = runMonitor({"--rtl-sdr", "99M", "--port", "/dev/ttyKOLTAR1"});

    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.standardError.contains(
        "rtl_fm ended with status 7: rtl_fm asked: -M fm -l 0 -A std -s 171k -F 9 -f 99M"))
        << run.standardError.toStdString();
}

// No dongle, or one another program holds: rtl_fm's own words, on one line and bounded, are
// the answer, which is UNKNOWN, never "no RDS"; watching ends as its source failed.
TEST_F(RtlSdr, NoReceiverIsSaidInRtlFmsOwnWords)
{
    environment.insert("PATH", dir.filePath("bin") + ":" + environment.value("PATH"));
    environment.insert("SAYS", dir.filePath("says.txt"));
    const QByteArray noise = QByteArray("Tuner gain set to automatic.\n").repeated(20000);
    const struct {
        const char *name;
        QByteArray says;
        QString words; // as a line shows them
    } cases[] = {
        {"no dongle", "No supported devices found.\n", "No supported devices found."},
        {"a dongle held elsewhere",
         "Found 1 device(s):\n  0:  Realtek, RTL2838UHIDIR, SN: 00000001\n\nUsing device 0: Generic RTL2832U OEM\n"
         "usb_claim_interface error -6\n\x1b[31mFailed to open rtlsdr device #0.\x1b[0m\n",
         "Found 1 device(s):; 0: Realtek, RTL2838UHIDIR, SN: 00000001; Using device 0: Generic RTL2832U OEM; "
         "usb_claim_interface error -6; \\x1b[31mFailed to open rtlsdr device #0.\\x1b[0m"},
        {"much said before failing", noise + "usb_open error -3\n",
         "..." + (QString("; Tuner gain set to automatic.").repeated(10) + "; usb_open error -3").right(300)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile("says.txt", c.says);
        const QString said = "no receiver: rtl_fm ended with status 1: " + c.words;

        const ProgramRun check = runMonitor({"--rtl-sdr", "98.5M", "--port", "/dev/ttyKOLTAR1", "--check"});
        EXPECT_EQ(check.exitCode, 3) << check.standardOutput.toStdString();
        EXPECT_EQ(check.standardOutput.toStdString(),
                  ("RDS UNKNOWN - " + said + " | lost_blocks=0.0%;5;20 groups=0\n").toStdString());

        // Between its start and stop lines, one line in rtl_fm's words.
        const ProgramRun watching = runMonitor({"--rtl-sdr", "98.5M", "--port", "/dev/ttyKOLTAR1"});
        EXPECT_EQ(watching.exitCode, 1);
        const QStringList lines = QString::fromUtf8(watching.standardError).split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 3) << watching.standardError.toStdString();
        EXPECT_TRUE(lines[0].endsWith(": started: watching what is on air for /dev/ttyKOLTAR1")) << lines[0].toStdString();
        EXPECT_TRUE(lines[1].endsWith(": " + said)) << lines[1].toStdString();
        EXPECT_TRUE(lines[2].endsWith(": stopped")) << lines[2].toStdString();
    }
}

// Watching groups on standard input, kept coming by the test.
class Watching : public MonitorProgram
{
protected:
    void startWatching(const QStringList &arguments)
    {
        writeRecord("/dev/ttyKOLTAR1", recordStation);
        startProcess(watcher, monitorPath(), QStringList {"--groups", "-", "--port", "/dev/ttyKOLTAR1"} + arguments);
    }

    // `lines` again each time the last have gone into the monitor's pipe: no more waits
    // behind them than the pipe holds.
    bool watchUntil(const QByteArray &lines, const std::function<bool()> &done)
    {
        return waitFor([&] {
            if (watcher.bytesToWrite() == 0)
                watcher.write(lines);
            said += watcher.readAllStandardError();
            return done();
        });
    }

    // Ends it with SIGTERM and tells how long that took on its own account.
    std::chrono::milliseconds stop()
    {
        const std::optional<StopTime> stopped = signalAndTimeTheEnd(watcher, SIGTERM);
        EXPECT_TRUE(stopped) << "still running 10 s after SIGTERM";
        EXPECT_EQ(watcher.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(watcher.exitCode(), 0);
        return stopped ? stopped->own : std::chrono::milliseconds::max();
    }

    QByteArray said;
};

TEST_F(Watching, RunsTheAlarmProgramOnceForTheAlarmAndOnceForTheRecovery)
{
    writeFile("alarm.sh", "#!/bin/sh\nenv | grep '^KOLTAR_' | sort >> \"$0.$KOLTAR_EVENT\"\n");
    ASSERT_TRUE(QFile::setPermissions(dir.filePath("alarm.sh"), QFile::ReadOwner | QFile::ExeOwner));
    startWatching({"--grace", "1", "--on-alarm", dir.filePath("alarm.sh")});

    ASSERT_TRUE(watchUntil(hexLines(stationGroups(0xD3C3, "RADIO X", "Late show", 1)),
                           [&] { return readFile("alarm.sh.alarm").contains("KOLTAR_SENT_RT"); }))
        << said.toStdString();
    ASSERT_TRUE(watchUntil(hexLines(stationGroups(0xD3C3, "RADIO X", "Morning show", 1)),
                           [&] { return readFile("alarm.sh.recovery").contains("KOLTAR_SENT_RT"); }))
        << said.toStdString();
    const QByteArray alarm = readFile("alarm.sh.alarm");
    EXPECT_EQ(alarm.count("KOLTAR_EVENT=alarm\n"), 1) << alarm.toStdString();
    EXPECT_TRUE(alarm.contains("KOLTAR_ALARM=RT differs for ")) << alarm.toStdString();
    EXPECT_TRUE(alarm.contains("KOLTAR_FIELD=RT\n"));
    EXPECT_TRUE(alarm.contains("KOLTAR_ON_AIR_RT=\"Late show\"\n"));
    EXPECT_TRUE(alarm.contains("KOLTAR_SENT_RT=\"Morning show\"\n"));
    // The first field's under the names scripts read before.
    EXPECT_TRUE(alarm.contains("KOLTAR_ON_AIR=\"Late show\"\n"));
    EXPECT_TRUE(alarm.contains("KOLTAR_SENT=\"Morning show\"\n"));
    EXPECT_TRUE(alarm.contains("KOLTAR_PORT=/dev/ttyKOLTAR1\n"));
    const QByteArray recovery = readFile("alarm.sh.recovery");
    EXPECT_EQ(recovery.count("KOLTAR_EVENT=recovery\n"), 1) << recovery.toStdString();
    EXPECT_TRUE(recovery.contains("KOLTAR_ALARM=all agree again: RT \"Morning show\"\n")) << recovery.toStdString();
    EXPECT_LT(stop(), 500ms);
    said += watcher.readAllStandardError();
    EXPECT_TRUE(said.contains("started: watching what is on air for /dev/ttyKOLTAR1\n")) << said.toStdString();
    EXPECT_TRUE(said.endsWith("stopped\n")) << said.toStdString();
}

// The record's port has no encoder at all: the repair goes nowhere, and the monitor says so.
TEST_F(Watching, SaysARepairThatDidNotReachTheEncoder)
{
    startWatching({"--grace", "1", "--repair"});
    ASSERT_TRUE(watchUntil(hexLines(stationGroups(0xD3C3, "RADIO X", "Late show", 1)),
                           [&] { return said.contains("the repair did not reach the encoder"); }))
        << said.toStdString();
    EXPECT_TRUE(said.contains("RT sent again: \"Morning show\"")) << said.toStdString();
    EXPECT_TRUE(said.contains("the repair did not reach the encoder: \"/dev/ttyKOLTAR1\": ")) << said.toStdString();
    EXPECT_EQ(loadSentRecord(recordPath("/dev/ttyKOLTAR1")).record.radiotext->value, "Morning show");
    EXPECT_LT(stop(), 500ms);
}

// The time after which RDS counts as lost is the command line's: the hand-clock tests hold the
// default's.
TEST_F(Watching, SaysWhenRdsIsLostAndBack)
{
    startWatching({"--rds-lost-after", "1"});
    const QByteArray station = hexLines(stationGroups(0xD3C3, "RADIO X", "Morning show", 1));
    ASSERT_TRUE(watchUntil(station, [&] { return QFile::exists(recordPath("/dev/ttyKOLTAR1").replace(".json", ".on-air.json")); }));
    // Nothing more for a second.
    ASSERT_TRUE(watchUntil({}, [&] { return said.contains("RDS lost: no good group for 1 s"); })) << said.toStdString();
    ASSERT_TRUE(watchUntil(station, [&] { return said.contains("RDS back"); })) << said.toStdString();
    EXPECT_EQ(said.count("RDS lost"), 1);
    EXPECT_LT(stop(), 500ms);
}

// What a reader of --groups-out does: a named pipe's that comes late, one that stops reading
// and reads again, one that goes away and another that comes; standard output's that stops
// and reads again, and one that goes away.
struct GroupsReader {
    const char *name;
    bool toStandardOutput;
    enum { ComesLate, StopsThenReads, Closes } does;
};

class GroupsOutReader : public Watching, public ::testing::WithParamInterface<GroupsReader>
{
protected:
    // All that waits in the pipe, without waiting for more.
    static QByteArray readWhatCame(int fd)
    {
        QByteArray bytes;
        char chunk[65536];
        ssize_t length;
        while ((length = ::read(fd, chunk, sizeof chunk)) > 0)
            bytes.append(chunk, length);
        return bytes;
    }

    // The number `text` says right after `prefix`; -1 when it says none.
    static qint64 countAfter(const QByteArray &text, const QByteArray &prefix)
    {
        const qsizetype at = text.indexOf(prefix);
        if (at < 0)
            return -1;
        bool ok = false;
        const qint64 count = text.mid(at + prefix.size()).split(' ').value(0).toLongLong(&ok);
        return ok ? count : -1;
    }

    FileDescriptor openReader() const
    {
        return FileDescriptor(::open(fifo.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    }

    // `lines` taken in full: a line that is no group after them is said, once a run, when the
    // monitor comes to it.
    bool takeAll(const QByteArray &lines)
    {
        watcher.write(lines + "no group\n");
        return watchUntil({}, [&] { return said.contains("lines that are no group are ignored"); });
    }

    // The reader's first line is a whole one, as the monitor decoded it.
    static void expectWholeLinesFrom(const QByteArray &came, const QByteArray &station)
    {
        EXPECT_TRUE(came.startsWith("D3C3 ")) << came.left(40).toStdString();
        EXPECT_TRUE(station.contains(came.left(came.indexOf('\n') + 1))) << came.left(40).toStdString();
    }

    QByteArray fifo;
};

TEST_P(GroupsOutReader, NeverHoldsTheMonitor)
{
    const GroupsReader reader = GetParam();
    fifo = QFile::encodeName(dir.filePath("groups.fifo"));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    FileDescriptor reading;
    if (reader.does != GroupsReader::ComesLate) {
        reading = openReader();
        ASSERT_TRUE(reading.isValid());
    }
    if (reader.toStandardOutput)
        watcher.setStandardOutputFile(QString::fromLocal8Bit(fifo));
    startWatching({"--groups-out", reader.toStandardOutput ? QString("-") : QString::fromLocal8Bit(fifo)});
    const QString target = reader.toStandardOutput ? "standard output" : "\"" + QString::fromLocal8Bit(fifo) + "\"";
    const QByteArray readerOf = ("the reader of " + target + " ").toUtf8();
    const QByteArray notKeepingUp = readerOf + "is not keeping up: ";
    const QByteArray station = hexLines(stationGroups(0xD3C3, "RADIO X", "Morning show", 50));
    QByteArray came;

    switch (reader.does) {
    case GroupsReader::ComesLate:
        // Until a reader comes the groups go nowhere, and no reader is missed aloud.
        ASSERT_TRUE(takeAll(station)) << said.toStdString();
        reading = openReader();
        ASSERT_TRUE(reading.isValid());
        ASSERT_TRUE(watchUntil(station, [&] { return (came += readWhatCame(reading.get())).contains('\n'); }));
        expectWholeLinesFrom(came, station);
        EXPECT_FALSE(said.contains("the reader of")) << said.toStdString();
        break;
    case GroupsReader::StopsThenReads: {
        ASSERT_TRUE(watchUntil(station, [&] { return said.contains(notKeepingUp); })) << said.toStdString();
        const qint64 dropped = countAfter(said, notKeepingUp);
        EXPECT_GT(dropped, 0) << said.toStdString();
        EXPECT_TRUE(said.contains(notKeepingUp + QByteArray::number(dropped) + " groups dropped\n")) << said.toStdString();
        // Behind as it is, every group of these is dropped (and of those that came before them
        // since the note), and said once the reader has taken all that waited.
        ASSERT_TRUE(takeAll(station)) << said.toStdString();
        const QByteArray keepsUpAgain = readerOf + "keeps up again: ";
        ASSERT_TRUE(watchUntil({}, [&] {
            came += readWhatCame(reading.get());
            return said.contains(keepsUpAgain);
        })) << said.toStdString();
        expectWholeLinesFrom(came, station);
        const qint64 more = countAfter(said, keepsUpAgain);
        EXPECT_GE(more, station.count('\n')) << said.toStdString();
        EXPECT_TRUE(said.contains(keepsUpAgain + QByteArray::number(more) + " more groups dropped\n")) << said.toStdString();
        EXPECT_EQ(said.count(notKeepingUp), 1) << said.toStdString();
        break;
    }
    case GroupsReader::Closes: {
        ASSERT_TRUE(watchUntil(station, [&] { return !(came += readWhatCame(reading.get())).isEmpty(); }));
        reading.reset();
        const QByteArray gone = readerOf + (reader.toStandardOutput ? "has gone; nothing more is written there\n"
                                                                    : "has gone; the stream goes on when a reader comes\n");
        ASSERT_TRUE(watchUntil(station, [&] { return said.contains(gone); })) << said.toStdString();
        if (reader.toStandardOutput) {
            // Said once: the monitor goes on, and its groups go nowhere.
            ASSERT_TRUE(takeAll(station)) << said.toStdString();
            EXPECT_EQ(said.count("the reader of"), 1) << said.toStdString();
            break;
        }
        // Another reader gets the groups from a whole line on.
        reading = openReader();
        ASSERT_TRUE(reading.isValid());
        came.clear();
        ASSERT_TRUE(watchUntil(station, [&] { return (came += readWhatCame(reading.get())).contains('\n'); }));
        expectWholeLinesFrom(came, station);
        EXPECT_EQ(said.count(readerOf), 1) << said.toStdString();
        break;
    }
    }
    EXPECT_LT(stop(), 500ms);
}

INSTANTIATE_TEST_SUITE_P(Readers, GroupsOutReader,
                         ::testing::Values(GroupsReader {"fifo_reader_comes_late", false, GroupsReader::ComesLate},
                                           GroupsReader {"fifo_reader_stops_then_reads", false, GroupsReader::StopsThenReads},
                                           GroupsReader {"fifo_reader_closes", false, GroupsReader::Closes},
                                           GroupsReader {"standard_output_stops_then_reads", true, GroupsReader::StopsThenReads},
                                           GroupsReader {"standard_output_reader_closes", true, GroupsReader::Closes}),
                         caseName);

// A named pipe nobody writes to: the monitor waits for it in its event loop, never in a read.
TEST_F(MonitorProgram, StopsAtOnceWhileItsPipeIsSilent)
{
    writeRecord("/dev/ttyKOLTAR1", recordStation);
    const QByteArray fifo = QFile::encodeName(dir.filePath("mpx.fifo"));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    startProcess(watcher, monitorPath(), {"--mpx", dir.filePath("mpx.fifo"), "--port", "/dev/ttyKOLTAR1"});
    // A writer that opens without waiting finds the monitor reading; it then says nothing.
    FileDescriptor writer;
    ASSERT_TRUE(waitFor([&] {
        writer.reset(::open(fifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
        return writer.isValid();
    }));
    const std::optional<StopTime> stopped = signalAndTimeTheEnd(watcher, SIGTERM);
    ASSERT_TRUE(stopped) << "still running 10 s after SIGTERM";
    EXPECT_LT(stopped->own, 500ms);
    EXPECT_EQ(watcher.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(watcher.exitCode(), 0);
}

TEST_F(MonitorProgram, TellsItsHelpAndVersion)
{
    const ProgramRun help = runMonitor({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.standardOutput.startsWith("Usage: koltar-monitor SOURCE"));
    EXPECT_TRUE(help.standardOutput.contains("Exit status: 0 OK"));

    const ProgramRun version = runMonitor({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(version.standardOutput.startsWith("koltar-monitor ")) << version.standardOutput.toStdString();

    const ProgramRun wrong = runMonitor({"--mpx"});
    EXPECT_EQ(wrong.exitCode, 3);
    EXPECT_EQ(wrong.standardError, "koltar-monitor: --mpx needs a value\nkoltar-monitor: koltar-monitor --help tells how\n");
    EXPECT_EQ(wrong.standardOutput, "");
}

// Nagios shows what a plugin printed: a command line it refuses is UNKNOWN with its reason there
// too, in the form asked.
TEST_F(MonitorProgram, AnswersAWrongCommandLineAsAPlugin)
{
    const QString noSource = "a source is needed: --rtl-sdr FREQ, --rtl-tcp HOST:PORT, --mpx FILE or --groups FILE";
    const ProgramRun plain = runMonitor({"--check"});
    EXPECT_EQ(plain.exitCode, 3);
    EXPECT_EQ(firstLine(plain.standardOutput).toStdString(),
              ("RDS UNKNOWN - " + noSource + " | lost_blocks=0.0%;5;20 groups=0").toStdString());
    EXPECT_TRUE(plain.standardError.startsWith(("koltar-monitor: " + noSource + "\n").toUtf8()))
        << plain.standardError.toStdString();

    const ProgramRun json = runMonitor({"--groups", "x", "--check", "--json", "--bogus"});
    EXPECT_EQ(json.exitCode, 3);
    const QJsonObject answer = QJsonDocument::fromJson(json.standardOutput).object();
    EXPECT_EQ(answer["status"].toString(), "UNKNOWN") << json.standardOutput.toStdString();
    EXPECT_EQ(answer["exit_status"].toInt(), 3);
    EXPECT_EQ(answer["summary"].toString(), "unknown option --bogus");
}

} // namespace
