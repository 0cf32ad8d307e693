// koltar-send stopped by a signal in the middle of its cycle, while another program keeps the
// port open (the virtual encoder does, a monitoring program would): the port is left as it
// was found, and the next send goes through.

#include "support/case_name.h"
#include "support/other_program.h"
#include "support/pseudo_terminal.h"
#include "tools/send_program.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

QString lockFileOf(const QString &devicePath)
{
    return QStringLiteral("/var/lock/LCK..") + devicePath.mid(5).replace(QLatin1Char('/'), QLatin1Char('_'));
}

// Sees lock files made in /var/lock: a sender trying a port makes its lock file first.
class LockFileWatch
{
public:
    LockFileWatch() : m_fd(::inotify_init1(IN_CLOEXEC)) { ::inotify_add_watch(m_fd, "/var/lock", IN_CREATE); }
    ~LockFileWatch() { ::close(m_fd); }
    LockFileWatch(const LockFileWatch &) = delete;
    LockFileWatch &operator=(const LockFileWatch &) = delete;

    bool waitForCreation(const QString &path, std::chrono::milliseconds timeout = 10s)
    {
        const QByteArray name = QFile::encodeName(QFileInfo(path).fileName());
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd ready {m_fd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&ready, 1, int(left.count())) <= 0)
                return false;
            const ssize_t length = ::read(m_fd, buffer, sizeof buffer);
            for (ssize_t at = 0; at < length;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                if (event->len > 0 && name == event->name)
                    return true;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int m_fd;
};

// When the signal comes.
enum class Moment {
    BeforeTheCycle,      // already waiting when the program starts
    WaitingForThePort,   // another program holds the port with flock
    BetweenPsAndDs,      // in the pause after PS is on the line
};

struct InterruptCase {
    const char *name;
    int signal;
    Moment moment;
};

void PrintTo(const InterruptCase &c, std::ostream *os) { *os << c.name; }

class InterruptedSend : public ::testing::TestWithParam<InterruptCase> {};

TEST_P(InterruptedSend, LeavesThePortAsItWasFoundAndExitsForTheSignal)
{
    const InterruptCase &c = GetParam();
    PseudoTerminal pty;
    const OtherProgram otherProgram(pty.slavePath());
    ASSERT_GE(otherProgram.fd(), 0);
    if (c.moment == Moment::WaitingForThePort) {
        ASSERT_EQ(::flock(otherProgram.fd(), LOCK_EX | LOCK_NB), 0);
    }

    LockFileWatch lockFiles;
    QProcess program;
    if (c.moment == Moment::BeforeTheCycle) {
        // Pending across the exec, so that it is there before the program has started anything.
        program.setChildProcessModifier([signal = c.signal] {
            sigset_t blocked;
            sigemptyset(&blocked);
            sigaddset(&blocked, signal);
            ::sigprocmask(SIG_BLOCK, &blocked, nullptr);
            ::raise(signal);
        });
    }
    program.start(sendProgramPath(), {"--wait", "30", "--port", pty.slavePath(), "ps", "RADIO X"});
    ASSERT_TRUE(program.waitForStarted());
    if (c.moment == Moment::BetweenPsAndDs) {
        ASSERT_TRUE(pty.waitUntil([](const QByteArray &all) { return all == "PSRADIO X\r"; }))
            << pty.received().toStdString();
    }
    if (c.moment == Moment::WaitingForThePort) {
        ASSERT_TRUE(lockFiles.waitForCreation(lockFileOf(pty.slavePath()))) << "the port was never tried";
    }
    if (c.moment != Moment::BeforeTheCycle) {
        ASSERT_EQ(::kill(pid_t(program.processId()), c.signal), 0);
    }
    ASSERT_TRUE(program.waitForFinished(10000)) << "still running after the signal";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 128 + c.signal) << program.readAllStandardError().constData();

    EXPECT_FALSE(otherProgram.portIsExclusive());
    EXPECT_FALSE(QFile::exists(lockFileOf(pty.slavePath())));
    ::flock(otherProgram.fd(), LOCK_UN);
    const QByteArray before = pty.received();
    EXPECT_TRUE(before.isEmpty() || before == "PSRADIO X\r") << before.constData();

    const ProgramRun next = runSendProgram({"--wait", "0", "--port", pty.slavePath(), "rt", "B"});
    EXPECT_EQ(next.exitCode, 0) << next.standardError.constData();
    EXPECT_EQ(next.standardError, QByteArray());
    EXPECT_TRUE(pty.waitUntil([&](const QByteArray &all) { return all == before + "RTB\r"; }))
        << pty.received().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Signals, InterruptedSend,
    ::testing::Values(InterruptCase {"InterruptBeforeTheCycle", SIGINT, Moment::BeforeTheCycle},
                      InterruptCase {"TerminateBeforeTheCycle", SIGTERM, Moment::BeforeTheCycle},
                      InterruptCase {"HangUpBeforeTheCycle", SIGHUP, Moment::BeforeTheCycle},
                      InterruptCase {"InterruptWaitingForThePort", SIGINT, Moment::WaitingForThePort},
                      InterruptCase {"TerminateWaitingForThePort", SIGTERM, Moment::WaitingForThePort},
                      InterruptCase {"HangUpWaitingForThePort", SIGHUP, Moment::WaitingForThePort},
                      InterruptCase {"InterruptBetweenPsAndDs", SIGINT, Moment::BetweenPsAndDs},
                      InterruptCase {"TerminateBetweenPsAndDs", SIGTERM, Moment::BetweenPsAndDs},
                      InterruptCase {"HangUpBetweenPsAndDs", SIGHUP, Moment::BetweenPsAndDs}),
    caseName);

// SIGKILL cannot be caught: the killed program's exclusive mode stays while another program
// keeps the port open, and the next send says what it found.
TEST(KilledSend, TheNextSendSaysThePortWasLeftInExclusiveMode)
{
    PseudoTerminal pty;
    const OtherProgram otherProgram(pty.slavePath());
    QProcess program;
    program.start(sendProgramPath(), {"--port", pty.slavePath(), "ps", "RADIO X"});
    ASSERT_TRUE(program.waitForStarted());
    ASSERT_TRUE(pty.waitUntil([](const QByteArray &all) { return all == "PSRADIO X\r"; }));
    program.kill();
    ASSERT_TRUE(program.waitForFinished(10000));
    ASSERT_TRUE(otherProgram.portIsExclusive());

    const ProgramRun next = runSendProgram({"--wait", "0", "--port", pty.slavePath(), "rt", "B"});
    EXPECT_EQ(next.exitCode, 2);
    const QString lockFile = lockFileOf(pty.slavePath());
    EXPECT_EQ(next.standardError.toStdString(),
              "koltar-send: cannot open \"" + pty.slavePath().toStdString() +
                  "\": in exclusive mode, but no running program holds its lock file or flock: a program "
                  "that was killed may have left it so; it ends when every program with the port open has "
                  "closed it\n");
    EXPECT_FALSE(QFile::exists(lockFile));
    EXPECT_EQ(pty.received(), "PSRADIO X\r");
    ::ioctl(otherProgram.fd(), TIOCNXCL);
}

} // namespace
