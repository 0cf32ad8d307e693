#include "support/beside_test_program.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

struct Started {
    bool finished = false;
    int exitCode = -1;
    QByteArray output;
    QByteArray errors;
};

// Runs the program until it ends on its own, or until its output is `enough` and then ends it;
// 10 s at the most.
Started run(const QStringList &arguments, const std::function<bool(const QByteArray &)> &enough = {})
{
    QProcess program;
    program.setProgram(besideTestProgram(KOLTAR_ENCODER_PROGRAM));
    program.setArguments(arguments);
    program.start();
    Started started;
    const QDeadlineTimer deadline(10000);
    if (program.waitForStarted()) {
        while (program.state() != QProcess::NotRunning && !deadline.hasExpired() &&
               !(enough && enough(started.output))) {
            program.waitForReadyRead(static_cast<int>(deadline.remainingTime()));
            started.output += program.readAllStandardOutput();
        }
    }
    started.finished = program.state() == QProcess::NotRunning;
    if (!started.finished) {
        program.terminate();
        if (!program.waitForFinished(10000))
            program.kill();
    }
    started.exitCode = program.exitCode();
    started.output += program.readAllStandardOutput();
    started.errors = program.readAllStandardError();
    return started;
}

TEST(ProgramStart, RefusesAnEepromThatIsNotASmallRegularFile)
{
    QTemporaryDir folder;
    const QString fifo = folder.filePath("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString oversize = folder.filePath("oversize.json");
    QFile file(oversize);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(64 * 1024 + 1, ' '));
    file.close();

    struct Case {
        QString path;
        const char *reason;
    };
    const Case cases[] = {
        {"/dev/zero", "a character device, not a regular file"},
        {fifo, "a FIFO, not a regular file"},
        {folder.path(), "a folder, not a regular file"},
        {oversize, "over 65536 bytes"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const Started started = run({"--headless", "--eeprom", c.path});
        ASSERT_TRUE(started.finished) << "still running";
        EXPECT_EQ(started.exitCode, 2);
        EXPECT_EQ(started.output, QByteArray()) << "no port offered";
        EXPECT_EQ(started.errors.count('\n'), 1) << started.errors.toStdString();
        const QByteArray firstWords = "koltar-encoder: EEPROM file " + c.path.toLocal8Bit();
        EXPECT_TRUE(started.errors.startsWith(firstWords))
            << started.errors.toStdString();
        EXPECT_TRUE(started.errors.contains(c.reason)) << started.errors.toStdString();
    }
}

TEST(ProgramStart, RefusesANumberOutOfItsRangeNotANumberAmongThem)
{
    const struct {
        const char *option;
        const char *value;
    } cases[] = {{"--mpx-rate", "nan"}, {"--mpx-rate", "inf"}, {"--mpx-rate", "96000"}, {"--mpx-rate", "2000001"},
                 {"--mpx-tone", "nan"}, {"--mpx-tone", "15001"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.option) + " " + c.value);
        const Started started = run({"--headless", c.option, c.value});
        ASSERT_TRUE(started.finished) << "still running";
        EXPECT_EQ(started.exitCode, 1);
        EXPECT_TRUE(started.errors.startsWith(QByteArray("koltar-encoder: ") + c.option + ": \"" + c.value +
                                              "\" is not a number from "))
            << started.errors.toStdString();
    }
}

// The link is made before the outputs are opened: an output refused takes it away again.
TEST(ProgramStart, AnOutputRefusedLeavesNoLinkBehind)
{
    QTemporaryDir folder;
    const QString link = folder.filePath("port");
    const QString cases[][2] = {
        {"--groups", folder.filePath("no/such/groups.txt")},
        {"--groups-changes", folder.path()},
        {"--mpx", folder.filePath("no/such/signal.raw")},
    };
    for (const auto &[option, path] : cases) {
        SCOPED_TRACE(option.toStdString());
        const Started started = run({"--headless", "--eeprom", folder.filePath("eeprom.json"), "--link", link, option, path});
        ASSERT_TRUE(started.finished) << "still running";
        EXPECT_EQ(started.exitCode, 1);
        EXPECT_TRUE(started.errors.startsWith("koltar-encoder: cannot write \"" + path.toLocal8Bit() + "\": "))
            << started.errors.toStdString();
        EXPECT_FALSE(QFileInfo(link).isSymLink());
    }
}

TEST(ProgramStart, GroupsOnStandardOutputLeaveItToTheGroups)
{
    QTemporaryDir folder;
    const QString eeprom = folder.filePath("eeprom.json");
    const Started headless = run({"--headless", "--eeprom", eeprom, "--groups", "-"});
    ASSERT_TRUE(headless.finished);
    EXPECT_EQ(headless.exitCode, 1);
    EXPECT_TRUE(headless.errors.contains("JSON log")) << headless.errors.toStdString();

    // With its window (offscreen here) it streams until ended.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const Started windowed = run({"--eeprom", eeprom, "--groups", "-"},
                                 [](const QByteArray &output) { return output.count('\n') >= 10; });
    EXPECT_FALSE(windowed.finished);
    const QRegularExpression portLine(QStringLiteral("(^|\n)port: /dev/pts/[0-9]+\n"));
    EXPECT_TRUE(portLine.match(QString::fromLocal8Bit(windowed.errors)).hasMatch())
        << windowed.errors.toStdString();
    const QList<QByteArray> lines = windowed.output.split('\n');
    ASSERT_GE(lines.size(), 10);
    const QRegularExpression groupLine(QStringLiteral("^[0-9A-F]{4}( [0-9A-F]{4}){3}$"));
    for (const QByteArray &line : lines.first(lines.size() - 1))
        EXPECT_TRUE(groupLine.match(QString::fromLatin1(line)).hasMatch()) << line.toStdString();
}

// A stop signal ends the windowed encoder as its close box does, like a power cut to a real
// one: what SM stored stays in the EEPROM file, and its link goes.
TEST(ProgramStart, TheWindowEndsCleanlyOnEachStopSignal)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(signal);
        QTemporaryDir folder;
        const QString eeprom = folder.filePath("eeprom.json");
        const QString link = folder.filePath("port");
        QProcess program;
        program.start(besideTestProgram(KOLTAR_ENCODER_PROGRAM), {"--eeprom", eeprom, "--link", link});
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(link).isSymLink(); }, 10000));
        QSerialPort port(QFileInfo(link).symLinkTarget());
        ASSERT_TRUE(port.open(QIODevice::WriteOnly));
        port.write("RTkept\rSM\rRTnot stored\r");
        ASSERT_TRUE(port.waitForBytesWritten(5000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(eeprom); }, 10000));
        QFile stored(eeprom);
        ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
        const QByteArray before = stored.readAll();
        stored.close();
        port.close();

        ::kill(static_cast<pid_t>(program.processId()), signal);
        ASSERT_TRUE(program.waitForFinished(10000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
        EXPECT_FALSE(QFileInfo(link).isSymLink());
        ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
        EXPECT_EQ(stored.readAll(), before);
        EXPECT_TRUE(before.contains("\"radiotext\": \"6b657074\"")) << "the RT \"kept\", as SM stored it: " << before.toStdString();
    }
}

} // namespace
