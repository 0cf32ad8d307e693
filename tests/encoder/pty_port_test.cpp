/*
 * Writes to the slave end of a PtyPort's pseudo-terminal, with plain system calls or through
 * QSerialPort, and checks what comes out of the port's received signal. A spy in the fixture
 * records the signals; waitForBytes empties it into one byte array and files the error text of
 * each signal in lineErrors. A test thus waits for its bytes first and looks at lineErrors
 * afterwards.
 */
#include "encoder/core/pty_port.h"

#include <QSerialPort>
#include <QSignalSpy>
#include <QTest>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

using koltar::encoder::PtyPort;

class PtyPortTest : public ::testing::Test
{
protected:
    // Waits until `count` bytes have come in; returns them with the line errors seen.
    QByteArray waitForBytes(qsizetype count)
    {
        QByteArray bytes;
        // At most 50 waits of 100 ms, about five seconds in all. On a timeout the bytes so far are
        // returned, so the caller's comparison fails instead of the test hanging.
        for (int round = 0; round < 50 && bytes.size() < count; ++round) {
            // QSignalSpy::wait() waits for a further signal, so it would lose time when some are
            // already recorded.
            if (received.isEmpty())
                received.wait(100);
            while (!received.isEmpty()) {
                const QList<QVariant> signal = received.takeFirst();
                // Signals are taken whole, so the result can be longer than count when more bytes
                // have come in.
                bytes += signal[0].toByteArray();
                lineErrors.append(signal[1].toString());
            }
        }
        return bytes;
    }

    int openSlave() const
    {
        // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
        return ::open(port.slavePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    }

    PtyPort port;
    // Declared after port, because the spy connects to it while it is constructed.
    QSignalSpy received {&port, &PtyPort::received};
    QStringList lineErrors;
};

// Adds the user and system time of the whole process. Time spent asleep does not count, so an idle
// event loop adds almost nothing.
double cpuSeconds()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

TEST_F(PtyPortTest, LineIs9600EightNoneOneRaw)
{
    const int slave = openSlave();
    ASSERT_GE(slave, 0);
    termios line {};
    ASSERT_EQ(::tcgetattr(slave, &line), 0);
    ::close(slave);
    EXPECT_EQ(::cfgetispeed(&line), speed_t(B9600));
    EXPECT_EQ(::cfgetospeed(&line), speed_t(B9600));
    EXPECT_EQ(line.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(line.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(line.c_iflag & (IXON | IXOFF), 0u);
    // Raw: a writer that does not configure the line gets its bytes through unchanged.
    EXPECT_EQ(line.c_oflag & OPOST, 0u);
    EXPECT_EQ(line.c_lflag & (ICANON | ECHO), 0u);
}

TEST_F(PtyPortTest, EveryOpeningsBytesArriveUnchangedAndAClosedLineDoesNotSpin)
{
    QByteArray sent;
    // The third text has an explicit length of 7 because it holds a zero byte, at which the plain
    // constructor would stop.
    for (const QByteArray &text : {QByteArray("TA1\r"), QByteArray("PI240,0\r\n"),
                                   QByteArray("RT\xC3\xA9\x00\x7F\r", 7)}) {
        const int slave = openSlave();
        ASSERT_GE(slave, 0);
        ASSERT_EQ(::write(slave, text.constData(), size_t(text.size())), text.size());
        ::close(slave);
        sent += text;
        // The slave is already closed here, so the bytes must outlive the opening that wrote them.
        EXPECT_EQ(waitForBytes(text.size()), text);
    }
    for (const QString &error : lineErrors)
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();

    // Nobody has the line open now; the event loop must stay idle.
    const double before = cpuSeconds();
    // With its slave closed, the master side reports a hang-up for as long as nobody opens it
    // again. A loop woken by that without pause would use far more than 0.2 s of these 500 ms.
    QTest::qWait(500);
    EXPECT_LT(cpuSeconds() - before, 0.2);
    EXPECT_TRUE(received.isEmpty());
}

TEST_F(PtyPortTest, SerialPortOpenedAsThePanelDoesIsHeard)
{
    for (int cycle = 0; cycle < 3; ++cycle) {
        QSerialPort serial(port.slavePath());
        serial.setBaudRate(QSerialPort::Baud9600);
        serial.setDataBits(QSerialPort::Data8);
        serial.setParity(QSerialPort::NoParity);
        serial.setStopBits(QSerialPort::OneStop);
        serial.setFlowControl(QSerialPort::NoFlowControl);
        ASSERT_TRUE(serial.open(QIODevice::ReadWrite)) << serial.errorString().toStdString();
        serial.write("PI240,0\r");
        // QSerialPort buffers what is written, so the bytes have to be out before close().
        ASSERT_TRUE(serial.waitForBytesWritten(1000));
        serial.close();
        EXPECT_EQ(waitForBytes(8), "PI240,0\r");
    }
    for (const QString &error : lineErrors)
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
}

// A writer killed in its cycle leaves the terminal in exclusive mode, which the kernel keeps
// while the encoder holds its side open: it must not refuse every later writer.
TEST_F(PtyPortTest, ExclusiveModeOfAKilledWriterEnds)
{
    // Opened before the writer sets exclusive mode, since later openings can be refused while it
    // lasts.
    const int onlooker = ::open(port.slavePath().toLocal8Bit().constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(onlooker, 0);
    const auto exclusive = [&] {
        int mode = -1;
        EXPECT_EQ(::ioctl(onlooker, TIOCGEXCL, &mode), 0);
        return mode != 0;
    };
    // The child stays in pause() until it is killed; _exit() keeps it from running on into the
    // parent's test code.
    const pid_t writer = ::fork();
    if (writer == 0) {
        const int slave = openSlave();
        ::ioctl(slave, TIOCEXCL);
        [[maybe_unused]] const auto written = ::write(slave, "PSRADIO X\r", 10);
        ::pause();
        ::_exit(0);
    }
    // The child writes after its ioctl, so once these bytes are here exclusive mode has been
    // requested and can be checked without a race.
    ASSERT_EQ(waitForBytes(10), "PSRADIO X\r");
    ASSERT_TRUE(exclusive());
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);

    // The onlooker still has the slave open, so the mode must end without the last opening being
    // closed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !exclusive(); }, 5000));
    ::close(onlooker);
}

TEST_F(PtyPortTest, WrongLineSettingsAreReportedWithTheBytes)
{
    // Parity and data bits are left out: this kernel's pseudo-terminals
    // refuse or ignore them.
    struct Setting {
        const char *name;
        speed_t speed;
        tcflag_t controlFlags;
        tcflag_t inputFlags;
        const char *expected;
    };
    // Each row departs from 9600 baud without flow control in one respect and names a part of the
    // error text it must cause.
    const Setting settings[] = {
        {"speed", B38400, 0, 0, "38400 baud"},
        {"two stop bits", B9600, CSTOPB, 0, "2 stop bit"},
        {"hardware flow control", B9600, CRTSCTS, 0, "with flow control"},
        {"XON/XOFF", B9600, 0, IXON | IXOFF, "with flow control"},
    };
    for (const Setting &setting : settings) {
        SCOPED_TRACE(setting.name);
        const int slave = openSlave();
        ASSERT_GE(slave, 0);
        // Kept to be put back at the end of the round, so that each row starts from the same line.
        termios original {};
        ::tcgetattr(slave, &original);
        termios changed = original;
        ::cfsetispeed(&changed, setting.speed);
        ::cfsetospeed(&changed, setting.speed);
        changed.c_cflag |= setting.controlFlags;
        changed.c_iflag |= setting.inputFlags;
        ASSERT_EQ(::tcsetattr(slave, TCSANOW, &changed), 0);
        ASSERT_EQ(::write(slave, "PT1\r", 4), 4);
        // Errors of earlier rows must go before the wait, or lineErrors[0] would not belong to
        // this row.
        lineErrors.clear();
        EXPECT_EQ(waitForBytes(4), "PT1\r");
        ASSERT_FALSE(lineErrors.isEmpty());
        EXPECT_TRUE(lineErrors[0].contains(setting.expected)) << lineErrors[0].toStdString();
        ::tcsetattr(slave, TCSANOW, &original);
        ::close(slave);
    }
}

} // namespace
