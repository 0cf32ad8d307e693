// The real panel under Xvfb, told to stop by a signal as a logout, a closed terminal or Ctrl-C
// tells it: it closes as its close box closes it, keeps what the operator set, lets its port go
// and ends with status 0.

#include "link/serial_port.h"
#include "support/beside_test_program.h"
#include "support/case_name.h"
#include "support/other_program.h"
#include "support/own_time.h"
#include "support/pseudo_terminal.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <iostream>
#include <termios.h>

namespace {

using namespace std::chrono_literals;

// As long as a radiotext goes: a stalled cycle of it waits longest for its line.
const QByteArray changedText = "changed by the operator: the longest radiotext an encoder shows";

// One X server for the suite; it picks a free display itself.
class Display
{
public:
    Display()
    {
        endsWithTheTest(m_server);
        m_server.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
        for (int tries = 0; tries < 300 && !m_server.canReadLine(); ++tries)
            m_server.waitForReadyRead(100);
        m_name = ":" + QString::fromLatin1(m_server.readLine().trimmed());
    }
    ~Display()
    {
        m_server.terminate();
        m_server.waitForFinished(5000);
    }
    bool isReady() const { return m_name.size() > 1; }
    QString name() const { return m_name; }

private:
    QProcess m_server;
    QString m_name;
};

enum class Moment {
    Idle,              // the window waits for the operator
    StalledCycle,      // a send cycle waits for a line that does not take its bytes
    LoadStopped,       // the settings did not load to the end: the close would ask a question
    StartUpReportOpen, // the start-up's error report waits for its answer
};

struct SignalCase {
    const char *name;
    int signal;
    Moment moment;
};

void PrintTo(const SignalCase &c, std::ostream *os) { *os << c.name; }

class SignalClose : public ::testing::TestWithParam<SignalCase>
{
protected:
    static void SetUpTestSuite() { display = new Display; }
    static void TearDownTestSuite()
    {
        delete display;
        display = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(display->isReady()) << "Xvfb did not start";
        ASSERT_TRUE(folder.isValid());
        environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", display->name());
        environment.insert("XDG_STATE_HOME", folder.filePath("state"));
        environment.remove("QT_QPA_PLATFORM");
        // The sanitizer's search for leaks at the end takes a quarter of a second of its own,
        // which is not the program's; the window's tests look for leaks on the same close.
        environment.insert("ASAN_OPTIONS", "detect_leaks=0");
    }

    void writeSettings(const QByteArray &content)
    {
        QFile file(folder.filePath("koltar.ini"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    QByteArray readFile(const QString &name) const
    {
        QFile file(folder.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Runs xdotool on the test's display; what it printed.
    QByteArray xdotool(const QStringList &arguments)
    {
        QProcess tool;
        tool.setProcessEnvironment(environment);
        tool.start("xdotool", arguments);
        if (!tool.waitForFinished(60000))
            tool.kill();
        tool.waitForFinished();
        return tool.readAllStandardOutput().trimmed();
    }

    // The window titled `title` once it is mapped, or nothing after a minute.
    QByteArray windowTitled(const QString &title)
    {
        return xdotool({"search", "--sync", "--onlyvisible", "--name", "^" + title + "$"}).split('\n').value(0);
    }

    void startPanel()
    {
        panel.setProcessEnvironment(environment);
        panel.setWorkingDirectory(folder.path());
        endsWithTheTest(panel);
        panel.start(besideTestProgram(KOLTAR_PANEL_PATH), {});
        ASSERT_TRUE(panel.waitForStarted());
    }

    // Types the RT as an operator does and presses "Send RT": the edit sits at 16,260 in the
    // window and the button at 280,288.
    void changeRadiotextAndSend(const QByteArray &window)
    {
        xdotool({"mousemove", "--window", window, "100", "271", "click", "1", "key", "ctrl+a"});
        // "type" takes every argument after it as text.
        xdotool({"type", "--delay", "5", changedText});
        xdotool({"mousemove", "--window", window, "320", "301", "click", "1"});
    }

    static Display *display;
    QTemporaryDir folder;
    QProcessEnvironment environment;
    QProcess panel;
};

Display *SignalClose::display = nullptr;

TEST_P(SignalClose, ClosesAsTheCloseBoxDoesKeepsTheSettingsAndLetsThePortGo)
{
    const SignalCase &c = GetParam();
    PseudoTerminal pty;
    const OtherProgram otherProgram(pty.slavePath());
    ASSERT_GE(otherProgram.fd(), 0);
    const bool loadStops = c.moment == Moment::LoadStopped || c.moment == Moment::StartUpReportOpen;
    // A tick that is no boolean stops the load after the RT has been read.
    const QByteArray stored = "[Serial]\r\nPort=" + pty.slavePath().toUtf8() + "\r\n\r\n[RT]\r\nText=old\r\n\r\n" +
                              (loadStops ? "[TA]\r\nEnable=maybe\r\n" : "[TA]\r\nEnable=False\r\n");
    writeSettings(stored);
    if (c.moment == Moment::StalledCycle) {
        ASSERT_EQ(::tcflow(otherProgram.fd(), TCOOFF), 0);
    }
    startPanel();

    if (loadStops) {
        const QByteArray report = windowTitled("Error");
        ASSERT_FALSE(report.isEmpty()) << "no error report at the start";
        if (c.moment == Moment::LoadStopped)
            xdotool({"key", "--window", report, "Return"}); // "Go on", its default
    }
    if (c.moment != Moment::StartUpReportOpen) {
        const QByteArray window = windowTitled("Form1");
        ASSERT_FALSE(window.isEmpty()) << "no window titled Form1";
        changeRadiotextAndSend(window);
        if (c.moment == Moment::StalledCycle) {
            // The panel has the port: its cycle waits for a line that takes nothing.
            ASSERT_TRUE(pty.waitForOpens(2, 20s));
        } else {
            // The text has reached the window: the panel sent it.
            ASSERT_TRUE(pty.waitUntil([](const QByteArray &all) { return all.contains("RT" + changedText + '\r'); },
                                      20s))
                << pty.received().toStdString();
        }
    }

    const std::optional<StopTime> took = signalAndTimeTheEnd(panel, c.signal);
    ASSERT_TRUE(took) << "still running 10 s after the signal";
    const QByteArray said = panel.readAllStandardError();
    std::cout << "[ figures  ] " << c.name << ": ended " << took->wall.count() << " ms after the signal, "
              << took->own.count() << " ms of them its own\n";
    EXPECT_EQ(panel.exitStatus(), QProcess::NormalExit) << said.toStdString();
    EXPECT_EQ(panel.exitCode(), 0) << said.toStdString();
    EXPECT_LT(took->own, 500ms);

    const QByteArray text = c.moment == Moment::StartUpReportOpen ? "old" : changedText;
    if (loadStops) {
        // Nobody answers the keep-or-save question: the stored file stays, the window's
        // settings go beside it, and standard error says where.
        EXPECT_EQ(readFile("koltar.ini"), stored);
        EXPECT_TRUE(readFile("koltar.ini.unsaved").contains("[RT]\r\nText=" + text + "\r\n"))
            << readFile("koltar.ini.unsaved").toStdString();
        EXPECT_TRUE(said.contains("kept as it is: the window's settings are in \"koltar.ini.unsaved\""))
            << said.toStdString();
    } else {
        EXPECT_TRUE(readFile("koltar.ini").contains("[RT]\r\nText=" + text + "\r\n"))
            << readFile("koltar.ini").toStdString();
        EXPECT_FALSE(QFile::exists(folder.filePath("koltar.ini.unsaved")));
    }

    // The port is as it was found: no exclusive mode, no lock; the next send goes through.
    EXPECT_FALSE(otherProgram.portIsExclusive());
    ASSERT_EQ(::tcflow(otherProgram.fd(), TCOON), 0);
    const QByteArray before = pty.received();
    koltar::SerialPort next;
    next.setDevice(pty.slavePath());
    ASSERT_TRUE(next.open());
    next.write("RTB\r");
    EXPECT_TRUE(next.close());
    EXPECT_TRUE(pty.waitUntil([&](const QByteArray &all) { return all == before + "RTB\r"; }))
        << pty.received().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Signals, SignalClose,
    ::testing::Values(SignalCase {"TerminateIdle", SIGTERM, Moment::Idle},
                      SignalCase {"HangUpIdle", SIGHUP, Moment::Idle},
                      SignalCase {"InterruptIdle", SIGINT, Moment::Idle},
                      SignalCase {"TerminateInAStalledCycle", SIGTERM, Moment::StalledCycle},
                      SignalCase {"HangUpInAStalledCycle", SIGHUP, Moment::StalledCycle},
                      SignalCase {"TerminateAfterAStoppedLoad", SIGTERM, Moment::LoadStopped},
                      SignalCase {"InterruptWhileTheStartUpReportWaits", SIGINT, Moment::StartUpReportOpen}),
    caseName);

} // namespace
