#pragma once

// What another program does to a port or to the test's own children, for tests that run the
// programs as processes.

#include <QFile>
#include <QProcess>
#include <QString>
#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <unistd.h>

// A descriptor on the port held by the test, as another program (a monitor, a terminal) holds it.
class OtherProgram
{
public:
    explicit OtherProgram(const QString &path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC))
    {
    }
    ~OtherProgram() { ::close(m_fd); }
    OtherProgram(const OtherProgram &) = delete;
    OtherProgram &operator=(const OtherProgram &) = delete;

    int fd() const { return m_fd; }
    // Whether the terminal is in exclusive mode; false too when that cannot be read.
    bool portIsExclusive() const
    {
        int exclusive = 0;
        return ::ioctl(m_fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
    }

private:
    int m_fd;
};

// A program the test started ends with the test, even one killed at its timeout: one left
// behind keeps its port's lock and writes to a pseudo-terminal number that the next test gets.
inline void endsWithTheTest(QProcess &program)
{
    program.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}
