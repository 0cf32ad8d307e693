// koltar-send uecp as a real process: the station's serial line and the encoder's, both
// pseudo-terminals; frames in, commands out, acknowledgements back, one gateway a port, and
// SIGTERM ending it.

#include "send_program.h"
#include "support/own_time.h"
#include "support/pseudo_terminal.h"
#include "support/uecp_test_frames.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <csignal>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

class UecpProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(runtime.isValid());
    }
    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR", runtime.path());
        environment.insert("XDG_STATE_HOME", dir.filePath("state"));
        environment.remove("NOTIFY_SOCKET");
        environment.remove("WATCHDOG_USEC");
        return environment;
    }
    void start(QProcess &program, const QStringList &arguments)
    {
        program.setWorkingDirectory(dir.path());
        program.setProcessEnvironment(environment());
        endsWithTheTest(program);
        program.start(sendProgramPath(), arguments);
        ASSERT_TRUE(program.waitForStarted());
    }
    void toStation(const QByteArray &bytes)
    {
        ASSERT_EQ(::write(station.masterFd(), bytes.constData(), std::size_t(bytes.size())), bytes.size());
    }

    QTemporaryDir dir;
    QTemporaryDir runtime;
    PseudoTerminal station; // the playout system's line
    PseudoTerminal encoder;
};

TEST_F(UecpProgram, SetsTheEncoderAnswersAndEndsOnSigterm)
{
    QProcess gateway;
    start(gateway, {"--port", encoder.slavePath(), "uecp", "--serial", station.slavePath(), "--address",
                    QStringLiteral("5.6=") + encoder.slavePath()});
    // The line is open once the gateway holds its lock; until then bytes would be lost.
    ASSERT_TRUE(station.waitForOpens(1));
    toStation(uecptest::frame({5, 6, 77}, uecptest::communicationModeElement(2) + uecptest::piElement(0xC201)));
    // Another encoder's frame is not this one's.
    toStation(uecptest::frame({5, 7, 78}, uecptest::piElement(0xC202)));
    ASSERT_TRUE(encoder.waitUntil([](const QByteArray &bytes) { return bytes.contains("PI194,1\r"); }))
        << encoder.received().toStdString();
    ASSERT_TRUE(station.waitUntil([](const QByteArray &bytes) { return !uecptest::readFrames(bytes).empty(); }));
    const auto answers = uecptest::readFrames(station.received());
    EXPECT_EQ(answers[0].header.sequence, 77);
    EXPECT_EQ(answers[0].message, uecptest::acknowledgementElement(0));
    EXPECT_FALSE(encoder.received().contains("PI194,2"));

    // One program drives a port at a time.
    PseudoTerminal otherStation;
    QProcess second;
    start(second, {"--port", encoder.slavePath(), "uecp", "--serial", otherStation.slavePath()});
    const ProgramRun refused = runToItsEnd(second, 10000);
    EXPECT_EQ(refused.exitCode, 2) << refused.standardError.toStdString();

    // A frame on its way to the encoder when the signal comes does not hold the end back.
    toStation(uecptest::frame({5, 6, 79}, uecptest::psElement("LAST ONE")));
    const std::optional<StopTime> took = signalAndTimeTheEnd(gateway, SIGTERM);
    ASSERT_TRUE(took) << "still running 10 s after SIGTERM";
    EXPECT_LT(took->own, 500ms);
    EXPECT_EQ(gateway.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(gateway.exitCode(), 0) << gateway.readAllStandardError().toStdString();
    const QByteArray log = gateway.readAllStandardOutput();
    EXPECT_TRUE(log.contains("PI C201 sent")) << log.toStdString();
}

} // namespace
