// koltar-send as a process with remote ports (ser2net on loopback in front of pseudo-terminals
// the test owns) and with several ports at once.

#include "support/pseudo_terminal.h"
#include "support/ser2net.h"
#include "support/silent_port.h"
#include "tools/send_program.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

class RemoteSendProgram : public ::testing::TestWithParam<Ser2net::Mode> {};

TEST_P(RemoteSendProgram, SendsThroughSer2net)
{
    PseudoTerminal pty;
    Ser2net server(pty.slavePath(), GetParam());
    ASSERT_EQ(server.failure(), QString());
    const ProgramRun run = runSendProgram({"--port", server.url(), "ps", "RADIO X", "--speed", "2"});
    EXPECT_EQ(run.exitCode, 0) << run.standardError.constData();
    EXPECT_EQ(run.standardError, QByteArray());
    EXPECT_EQ(run.standardOutput, QByteArray());
    EXPECT_TRUE(pty.waitUntil([](const QByteArray &received) { return received == "PSRADIO X\rDS4,1\r"; }))
        << pty.received().toStdString();
}

// Raw TCP has no word for "the device is gone": ser2net takes the connection and closes it. That
// close, right after the connection or while the bytes would be on the line, is a send that
// did not go, every time.
TEST(RemoteSendProgramFailures, ARawServerWhoseDeviceIsGoneIsNoSuccess)
{
    Ser2net server(QStringLiteral("/dev/koltar-missing-device"), Ser2net::Mode::Raw);
    ASSERT_EQ(server.failure(), QString());
    for (int run = 0; run < 5; ++run) {
        const ProgramRun sent = runSendProgram({"--port", server.url(), "rt", "A title long enough to take a while"});
        EXPECT_EQ(sent.exitCode, 3) << "run " << run << ": " << sent.standardError.constData();
        EXPECT_TRUE(sent.standardError.contains("the server closed the connection")) << sent.standardError.constData();
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, RemoteSendProgram, ::testing::Values(Ser2net::Mode::Raw, Ser2net::Mode::Rfc2217),
                         Ser2net::ModeName());

TEST(RemoteSendProgramFailures, AreOneLineWithTheExitStatusOfAPortNotOpened)
{
    const QString closed = QStringLiteral("tcp://127.0.0.1:%1").arg(unusedLoopbackPort());
    const ProgramRun refused = runSendProgram({"--port", closed, "rt", "A"});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(refused.standardError, "koltar-send: cannot open \"" + closed.toUtf8() + "\": connection refused\n");

}

// A name that is no port at all is a mistake in the command: exit status 1, as for any other.
TEST(RemoteSendProgramFailures, AMalformedPortNameIsRefusedAsAMistake)
{
    const struct {
        const char *port;
        const char *reason;
    } cases[] = {
        {"telnet://127.0.0.1:23", "unknown kind of port: give rfc2217://HOST:PORT or tcp://HOST:PORT"},
        {"tcp://127.0.0.1", "give rfc2217://HOST:PORT or tcp://HOST:PORT"},
        {"rfc2217://:2217", "give rfc2217://HOST:PORT or tcp://HOST:PORT"},
        {"tcp://127.0.0.1:99999", "give rfc2217://HOST:PORT or tcp://HOST:PORT"},
    };
    for (const auto &c : cases) {
        const ProgramRun run = runSendProgram({"--port", c.port, "rt", "A"});
        EXPECT_EQ(run.exitCode, 1) << c.port;
        EXPECT_TRUE(run.standardError.startsWith("koltar-send: port \"" + QByteArray(c.port) + "\": "))
            << run.standardError.constData();
        EXPECT_TRUE(run.standardError.contains(c.reason)) << run.standardError.constData();
        EXPECT_EQ(run.standardError.count('\n'), 1);
    }
}

// In a network namespace of its own the loopback interface is down, so that the route to any
// address is missing: the host is unreachable, and nothing is sent anywhere.
TEST(RemoteSendProgramFailures, AnUnreachableHostIsToldSo)
{
    QProcess probe;
    probe.start("unshare", {"-rn", "true"});
    ASSERT_TRUE(probe.waitForFinished()) << "unshare is missing: install the Debian package util-linux";
    ASSERT_EQ(probe.exitCode(), 0) << "this system refuses a network namespace to users: "
                                   << probe.readAllStandardError().constData();

    QProcess program;
    program.start("unshare", {"-rn", sendProgramPath(), "--port", "rfc2217://127.0.0.1:2217", "rt", "A"});
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitCode(), 2);
    EXPECT_EQ(program.readAllStandardError(),
              "koltar-send: cannot open \"rfc2217://127.0.0.1:2217\": host unreachable (Network is unreachable)\n");
}

// Three encoders, the first of them dead: the others get their bytes at once, not after the
// dead one's deadline, and each port's result has its own line.
TEST(SeveralPorts, ADeadSiteHoldsBackNoOther)
{
    SilentPort dead;
    PseudoTerminal north;
    PseudoTerminal south;
    Ser2net northServer(north.slavePath(), Ser2net::Mode::Rfc2217);
    Ser2net southServer(south.slavePath(), Ser2net::Mode::Raw);
    ASSERT_EQ(northServer.failure(), QString());
    ASSERT_EQ(southServer.failure(), QString());

    QElapsedTimer clock;
    clock.start();
    QProcess program;
    program.start(sendProgramPath(), {"--port", dead.url(), "--port", northServer.url(), "--port", southServer.url(),
                                      "rt", "Morning show"});
    const auto arrived = [](const QByteArray &received) { return received == "RTMorning show\r"; };
    const bool northArrived = north.waitUntil(arrived, 5s);
    const bool southArrived = south.waitUntil(arrived, 5s);
    const qint64 bothArrived = clock.elapsed();
    ASSERT_TRUE(program.waitForFinished(10000));
    ASSERT_TRUE(northArrived && southArrived) << north.received().constData() << " | " << south.received().constData()
                                              << " | " << program.readAllStandardError().constData();
    const qint64 finished = clock.elapsed();

    // Starting the program, the line time and two connections on loopback take a fraction of
    // the dead port's three seconds.
    EXPECT_LT(bothArrived, 1500) << "waited for the dead port";
    EXPECT_GE(finished, 3000) << "gave up on the dead port before its deadline";
    EXPECT_EQ(program.exitCode(), 2);
    const QByteArray output = program.readAllStandardOutput();
    EXPECT_TRUE(output.contains("sent to " + northServer.url().toUtf8() + "\n")) << output.constData();
    EXPECT_TRUE(output.contains("sent to " + southServer.url().toUtf8() + "\n")) << output.constData();
    EXPECT_EQ(output.count('\n'), 2);
    EXPECT_EQ(program.readAllStandardError(),
              "koltar-send: cannot open \"" + dead.url().toUtf8() + "\": timed out (no connection within 3 s)\n");
}

TEST(SeveralPorts, TheSettingsFileNamesThemSeparatedBySpaces)
{
    PseudoTerminal local;
    PseudoTerminal remote;
    Ser2net server(remote.slavePath(), Ser2net::Mode::Rfc2217);
    ASSERT_EQ(server.failure(), QString());
    QTemporaryDir dir;
    QFile settings(dir.filePath("koltar.ini"));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("[Serial]\r\nPort=" + local.slavePath().toUtf8() + "  " + server.url().toUtf8() + "\r\n");
    settings.close();

    const ProgramRun run = runSendProgram({"--verbose", "ta", "on"}, dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.standardError.constData();
    EXPECT_TRUE(local.waitUntil([](const QByteArray &received) { return received == "TA1\r"; }));
    EXPECT_TRUE(remote.waitUntil([](const QByteArray &received) { return received == "TA1\r"; }));
    EXPECT_TRUE(run.standardOutput.contains("sent TA1\\r to " + local.slavePath().toUtf8() + "\n"));
    EXPECT_TRUE(run.standardOutput.contains("sent TA1\\r to " + server.url().toUtf8() + "\n"));
}

// One device under several names, local or remote, gets each text once.
TEST(SeveralPorts, OneDeviceUnderTwoNamesGetsTheTextOnce)
{
    PseudoTerminal local;
    PseudoTerminal remote;
    Ser2net server(remote.slavePath(), Ser2net::Mode::Rfc2217);
    ASSERT_EQ(server.failure(), QString());
    QTemporaryDir dir;
    const QString link = dir.filePath("encoder");
    ASSERT_TRUE(QFile::link(local.slavePath(), link));
    const QString byName = QStringLiteral("RFC2217://localhost:%1").arg(server.port());
    const ProgramRun run = runSendProgram(
        {"--port", local.slavePath(), "--port", link, "--port", server.url(), "--port", byName, "rt", "Once"});
    EXPECT_EQ(run.exitCode, 0) << run.standardError.constData();
    EXPECT_TRUE(local.waitUntil([](const QByteArray &received) { return received == "RTOnce\r"; }));
    EXPECT_TRUE(remote.waitUntil([](const QByteArray &received) { return received == "RTOnce\r"; }));
    EXPECT_TRUE(local.waitForClosedOpenings(1));
    EXPECT_EQ(local.openings().size(), 1u);
    EXPECT_EQ(local.received(), "RTOnce\r");
    EXPECT_EQ(remote.received(), "RTOnce\r");
}

} // namespace
