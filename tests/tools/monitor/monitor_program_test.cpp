// koltar-monitor as a process, as a monitoring system, a service and a person run it: on the
// virtual encoder's MPX after koltar-send's sends, on an encoder that came back with an old
// memory and is put right by --repair, on groups files with losses and another station, on
// nothing at all, on a stand-in rtl_fm; its alarms, its stop, its command line.

#include "commands/command_texts.h"
#include "link/sent_record_file.h"
#include "link/sent_record_update.h"
#include "platform/file_descriptor.h"
#include "rds/block_sync.h"
#include "rds/group_builder.h"
#include "rds/hex_line.h"
#include "rds/signal/mpx_modulator.h"
#include "support/own_time.h"
#include "tools/send_program.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <csignal>
#include <deque>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace koltar;

namespace {

using namespace std::chrono_literals;

// Raw MPX at 171 kHz: two bytes a sample.
constexpr qint64 bytesASecond = 2 * 171000;

bool waitFor(const std::function<bool()> &done, std::chrono::milliseconds deadline = 30s)
{
    const QDeadlineTimer timer(deadline);
    while (!done() && !timer.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return done();
}

QString monitorPath()
{
    return QStringLiteral(KOLTAR_MONITOR_PATH);
}

QByteArray firstLine(const QByteArray &text)
{
    return text.left(text.indexOf('\n'));
}

// The station's groups for `rounds` rounds: PS, radiotext and, each fourth round, a 4A-free rest.
QList<rds::Group> stationGroups(std::uint16_t pi, const QByteArray &ps, const QByteArray &radiotext, int rounds)
{
    const rds::GroupHeader header {pi, 10, false};
    QList<rds::Group> groups;
    for (int round = 0; round < rounds; ++round) {
        groups += rds::psGroups(header, {}, ps);
        groups += rds::radiotextGroups(header, radiotext, false);
    }
    return groups;
}

QByteArray hexLines(const QList<rds::Group> &groups)
{
    QByteArray lines;
    for (const rds::Group &group : groups)
        lines += rds::groupHexLine(group) + '\n';
    return lines;
}

// What an encoder's output would carry of `groups`: raw signed 16-bit samples at 171 kHz.
QByteArray mpxOf(const QList<rds::Group> &groups)
{
    std::deque<bool> bits;
    for (const rds::Group &group : groups) {
        const auto groupBits = rds::groupBits(group);
        bits.insert(bits.end(), groupBits.begin(), groupBits.end());
    }
    const auto count = std::size_t(double(bits.size()) * 171000 / rds::BitRate);
    rds::MpxModulator modulator([&] {
        if (bits.empty())
            return false;
        const bool bit = bits.front();
        bits.pop_front();
        return bit;
    });
    std::vector<std::int16_t> samples(count);
    modulator.render(samples);
    return QByteArray(reinterpret_cast<const char *>(samples.data()), qsizetype(samples.size() * 2));
}

class MonitorProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QDir(dir.path()).mkpath("state");
        QDir(dir.path()).mkpath("runtime");
        environment.insert("XDG_STATE_HOME", dir.filePath("state"));
        environment.insert("XDG_RUNTIME_DIR", dir.filePath("runtime"));
        environment.remove("NOTIFY_SOCKET");
        environment.remove("WATCHDOG_USEC");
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
        startProcess(encoder, QStringLiteral(KOLTAR_ENCODER_PATH),
                     {"--headless", "--eeprom", dir.filePath("eeprom.json"), "--mpx", mpx});
        ASSERT_TRUE(waitFor([&] { return readFile("encoder.out").contains('\n'); }, 20s));
        const QByteArray line = firstLine(readFile("encoder.out"));
        ASSERT_TRUE(line.startsWith("port: ")) << line.toStdString();
        port = QString::fromLocal8Bit(line.mid(6));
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
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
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
    const QString portBefore = port;
    stopEncoder();

    startEncoder(dir.filePath("mpx.raw"));
    // The same serial port after a restart: a pseudo-terminal may come back under another number.
    if (recordPath(port) != recordPath(portBefore)) {
        ASSERT_TRUE(QFile::rename(recordPath(portBefore), recordPath(port)));
    }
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
    EXPECT_EQ(run.standardOutput.count('\n'), 3) << run.standardOutput.toStdString(); // the line, the head, PI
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
                                              "sent D3C3; PTY differs: on air 0, sent 10; PS differs: "))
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

struct Nothing {
    const char *name;
    QByteArray content;
    const char *option;
    bool onStandardInput;
};

class NoRds : public MonitorProgram, public ::testing::WithParamInterface<Nothing> {};

TEST_P(NoRds, IsNeverOk)
{
    writeRecord("/dev/ttyKOLTAR1", recordStation);
    writeFile("input", GetParam().content);
    const QString input = dir.filePath("input");

    const ProgramRun run = GetParam().onStandardInput
                        ? runMonitor({GetParam().option, "-", "--port", "/dev/ttyKOLTAR1", "--check"}, input)
                        : runMonitor({GetParam().option, input, "--port", "/dev/ttyKOLTAR1", "--check"});

    EXPECT_EQ(run.exitCode, 2) << run.standardOutput.toStdString() << run.standardError.toStdString();
    EXPECT_TRUE(run.standardOutput.startsWith("RDS CRITICAL - no RDS received in ")) << run.standardOutput.toStdString();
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

INSTANTIATE_TEST_SUITE_P(Inputs, NoRds,
                         ::testing::Values(Nothing {"empty_MPX_file", {}, "--mpx", false},
                                           Nothing {"silence", QByteArray(3 * bytesASecond, 0), "--mpx", false},
                                           Nothing {"noise", noise(3 * bytesASecond), "--mpx", false},
                                           Nothing {"silence_on_standard_input", QByteArray(bytesASecond, 0), "--mpx", true},
                                           Nothing {"empty_groups_file", {}, "--groups", false},
                                           Nothing {"garbage_lines", "hello\nworld\n", "--groups", true}),
                         [](const auto &info) { return std::string(info.param.name); });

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
    const struct {
        QStringList arguments;
        const char *error;
    } cases[] = {
        {{"--groups", missing}, "cannot read the groups of"},
        {{"--groups", missing, "--check"}, ""},
        {{"--groups", dir.filePath("groups.txt"), "--groups-out", missing}, "cannot write"},
        {{"--mpx", missing, "--port", "/dev/ttyKOLTAR1"}, "cannot read"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const ProgramRun run = runMonitor(c.arguments);
        EXPECT_EQ(run.exitCode, 3) << run.standardError.toStdString();
        EXPECT_TRUE(run.standardError.contains(c.error)) << run.standardError.toStdString();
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

// rtl_fm stands in as a script on PATH that checks what it is asked and plays a recording.
class RtlSdr : public MonitorProgram
{
protected:
    void SetUp() override
    {
        MonitorProgram::SetUp();
        QDir(dir.path()).mkpath("bin");
        writeFile("station.raw", mpxOf(stationGroups(0xD3C3, "RADIO X", "Morning show", 40)));
        writeFile("bin/rtl_fm", "#!/bin/sh\n"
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

// Watching groups on standard input, kept coming by the test.
class Watching : public MonitorProgram
{
protected:
    void startWatching(const QStringList &arguments)
    {
        writeRecord("/dev/ttyKOLTAR1", recordStation);
        startProcess(watcher, monitorPath(), QStringList {"--groups", "-", "--port", "/dev/ttyKOLTAR1"} + arguments);
    }

    bool watchUntil(const QByteArray &lines, const std::function<bool()> &done)
    {
        return waitFor([&] {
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

TEST_F(Watching, SaysWhenRdsIsLostAndBack)
{
    startWatching({});
    const QByteArray station = hexLines(stationGroups(0xD3C3, "RADIO X", "Morning show", 1));
    ASSERT_TRUE(watchUntil(station, [&] { return QFile::exists(recordPath("/dev/ttyKOLTAR1").replace(".json", ".on-air.json")); }));
    // Nothing more for ten seconds.
    ASSERT_TRUE(watchUntil({}, [&] { return said.contains("RDS lost: no good group for 10 s"); })) << said.toStdString();
    ASSERT_TRUE(watchUntil(station, [&] { return said.contains("RDS back"); })) << said.toStdString();
    EXPECT_EQ(said.count("RDS lost"), 1);
    EXPECT_LT(stop(), 500ms);
}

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
}

} // namespace
