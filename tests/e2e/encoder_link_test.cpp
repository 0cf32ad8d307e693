// koltar-send and the virtual encoder, each as its real program, on the encoder's link: the
// port's lock is the one terminals see under the kernel's name, and a sender killed in its
// cycle leaves the encoder's port usable.

#include "headless_encoder.h"
#include "support/beside_test_program.h"

#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <csignal>
#include <gtest/gtest.h>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

struct SendRun {
    int exitCode = -1;
    QByteArray standardError;
};

SendRun runSend(const QStringList &arguments)
{
    QProcess program;
    program.start(besideTestProgram(KOLTAR_SEND_PATH), arguments);
    if (!program.waitForFinished(30000)) {
        program.kill();
        program.waitForFinished();
        return {};
    }
    return {program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1,
            program.readAllStandardError()};
}

class SenderOnEncoderLink : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(onLink.poweredOn()); }

    // The text of the next line the encoder received; empty when none came.
    QString nextReceived(std::chrono::milliseconds deadline = 10s)
    {
        const std::optional<QJsonObject> entry = encoder.nextEntry(deadline);
        return entry ? (*entry)["text"].toString() : QString();
    }

    QString lockFileOfEncoderPort() const
    {
        return QStringLiteral("/var/lock/LCK..") + encoder.port().mid(5).replace(QLatin1Char('/'), QLatin1Char('_'));
    }

    EncoderOnLink onLink;
    const QString &link = onLink.link;
    HeadlessEncoder &encoder = onLink.encoder;
};

TEST_F(SenderOnEncoderLink, AKilledSenderLeavesThePortUsable)
{
    QProcess killed;
    killed.start(besideTestProgram(KOLTAR_SEND_PATH), {"--port", link, "ps", "RADIO X"});
    ASSERT_TRUE(killed.waitForStarted());
    ASSERT_EQ(nextReceived(), "PSRADIO X");
    killed.kill(); // in the pause before DS
    ASSERT_TRUE(killed.waitForFinished(10000));

    const SendRun next = runSend({"--port", link, "rt", "After the crash"});
    EXPECT_EQ(next.exitCode, 0) << next.standardError.constData();
    EXPECT_EQ(nextReceived(), "RTAfter the crash");
    EXPECT_FALSE(QFile::exists(lockFileOfEncoderPort()));
}

TEST_F(SenderOnEncoderLink, ATerminalsLockUnderTheKernelNameKeepsTheSenderOut)
{
    // A terminal program holding the encoder's port by its kernel name, as minicom locks it.
    const pid_t terminal = ::fork();
    if (terminal == 0) {
        ::pause();
        ::_exit(0);
    }
    {
        QFile lock(lockFileOfEncoderPort());
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        lock.write(QByteArray::number(terminal).rightJustified(10, ' ') + " minicom root\n");
    }

    const SendRun refused = runSend({"--wait", "0", "--port", link, "rt", "Into the session"});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(refused.standardError.toStdString(), "koltar-send: cannot open \"" + link.toStdString() +
                                                       "\": held by another program (process " +
                                                       std::to_string(terminal) + ")\n");
    EXPECT_EQ(nextReceived(300ms), QString()) << "sent into the terminal's session";

    ::kill(terminal, SIGKILL);
    ::waitpid(terminal, nullptr, 0);
    QFile::remove(lockFileOfEncoderPort());
}

} // namespace
