/*
 * Runs ser2net as a child process and makes sure it really holds its port before the test goes on.
 * The constructor finds the program and tries start() with up to five fresh ports; start() builds
 * the configuration, waits for a first line of output and then probes the port by trying to bind
 * it. m_failure carries the result, and m_program and m_port are kept so that startAgain() can
 * repeat the start after stop().
 */
#include "support/ser2net.h"

#include <QStandardPaths>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int boundLoopbackSocket(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

quint16 unusedLoopbackPort()
{
    // Port 0 makes the kernel choose a free port, and getsockname reads back which one it was.
    // Closing the socket frees it for ser2net.
    const int fd = boundLoopbackSocket(0);
    sockaddr_in address {};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

Ser2net::Ser2net(const QString &device, Mode mode, const QString &lineSettings)
    : m_mode(mode), m_device(device), m_lineSettings(lineSettings)
{
    // Debian puts it in /usr/sbin, which a user's PATH may lack.
    const QString program = QStandardPaths::findExecutable(
        QStringLiteral("ser2net"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"), QStringLiteral("/sbin")});
    if (program.isEmpty()) {
        // m_program is still empty here, which later makes startAgain() return false without
        // trying.
        m_failure = QStringLiteral("ser2net is missing: install the Debian package ser2net (scripts/install-deps.sh)");
        return;
    }
    // The port is free when chosen, but another program may take it before ser2net does.
    m_program = program;
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (start(unusedLoopbackPort()))
            return;
    }
}

bool Ser2net::start(quint16 port)
{
    m_port = port;
    const QString accepter = m_mode == Mode::Rfc2217 ? QStringLiteral("telnet(rfc2217),tcp") : QStringLiteral("tcp");
    // '#' stands for a line break in -Y.
    const QString configuration = QStringLiteral("connection: &encoder#"
                                                 "  accepter: %1,127.0.0.1,%2#"
                                                 "  connector: serialdev,%3,%4,local#"
                                                 "  options:#"
                                                 "    mdns: false")
                                      .arg(accepter)
                                      .arg(m_port)
                                      .arg(m_device, m_lineSettings);
    // In the foreground, without UUCP lock files, telling on standard output when it serves.
    m_process.start(m_program, {QStringLiteral("-n"), QStringLiteral("-u"), QStringLiteral("-r"),
                              QStringLiteral("-Y"), configuration});
    if (!m_process.waitForStarted()) {
        m_failure = QStringLiteral("ser2net did not start: ") + m_process.errorString();
        return false;
    }
    // Waits for a whole line, not just some bytes. The 10 s run anew for each piece of output, and
    // the wait also fails when the process ends.
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(10000)) {
            m_failure = QStringLiteral("ser2net never got ready: ") +
                        QString::fromLocal8Bit(m_process.readAllStandardError());
            m_process.kill();
            m_process.waitForFinished();
            return false;
        }
    }
    // Ready even when its accepter could not take the port: the port must be taken now.
    const int probe = boundLoopbackSocket(m_port);
    // A bind that fails is the wanted result: the port counts as taken by ser2net.
    if (probe < 0) {
        m_failure.clear();
        return true;
    }
    ::close(probe);
    m_failure = QStringLiteral("ser2net could not listen on port %1: %2")
                    .arg(m_port)
                    .arg(QString::fromLocal8Bit(m_process.readAllStandardError()));
    // The process must be gone before the next attempt, since QProcess does not start again while
    // it is running.
    m_process.kill();
    m_process.waitForFinished();
    return false;
}

Ser2net::~Ser2net()
{
    stop();
}

void Ser2net::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

bool Ser2net::startAgain()
{
    return !m_program.isEmpty() && start(m_port);
}

QString Ser2net::url() const
{
    return (m_mode == Mode::Rfc2217 ? QStringLiteral("rfc2217://127.0.0.1:") : QStringLiteral("tcp://127.0.0.1:")) +
           QString::number(m_port);
}
