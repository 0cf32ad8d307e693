#include "support/uecp_client.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace {

int remaining(const QDeadlineTimer &timer)
{
    return int(std::max<qint64>(0, timer.remainingTime()));
}

class TcpClient : public UecpClient
{
public:
    bool connectTo(quint16 port, std::chrono::milliseconds deadline)
    {
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        return m_socket.waitForConnected(int(deadline.count()));
    }

    bool send(const QByteArray &bytes) override
    {
        if (m_socket.write(bytes) != bytes.size())
            return false;
        const QDeadlineTimer timer(std::chrono::seconds(10));
        while (m_socket.bytesToWrite() > 0) {
            if (!m_socket.waitForBytesWritten(remaining(timer)))
                return false;
        }
        return true;
    }

protected:
    QByteArray readMore(std::chrono::milliseconds deadline) override
    {
        if (m_socket.bytesAvailable() == 0)
            m_socket.waitForReadyRead(int(deadline.count()));
        return m_socket.readAll();
    }

private:
    QTcpSocket m_socket;
};

class UdpClient : public UecpClient
{
public:
    explicit UdpClient(quint16 port) : m_port(port) { m_socket.bind(QHostAddress::LocalHost, 0); }

    bool send(const QByteArray &bytes) override
    {
        return m_socket.writeDatagram(bytes, QHostAddress::LocalHost, m_port) == bytes.size();
    }

protected:
    QByteArray readMore(std::chrono::milliseconds deadline) override
    {
        if (!m_socket.hasPendingDatagrams())
            m_socket.waitForReadyRead(int(deadline.count()));
        QByteArray bytes;
        while (m_socket.hasPendingDatagrams()) {
            QByteArray datagram(int(std::max<qint64>(0, m_socket.pendingDatagramSize())), Qt::Uninitialized);
            const qint64 size = m_socket.readDatagram(datagram.data(), datagram.size());
            bytes += datagram.left(std::max<qint64>(0, size));
        }
        return bytes;
    }

private:
    QUdpSocket m_socket;
    quint16 m_port;
};

class SerialClient : public UecpClient
{
public:
    explicit SerialClient(PseudoTerminal &line) : m_line(line) {}

    bool send(const QByteArray &bytes) override
    {
        qsizetype written = 0;
        const QDeadlineTimer timer(std::chrono::seconds(10));
        while (written < bytes.size()) {
            const ssize_t n = ::write(m_line.masterFd(), bytes.constData() + written, std::size_t(bytes.size() - written));
            if (n > 0) {
                written += n;
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            pollfd writable {m_line.masterFd(), POLLOUT, 0};
            if (timer.hasExpired() || ::poll(&writable, 1, remaining(timer)) < 0)
                return false;
        }
        return true;
    }

protected:
    QByteArray readMore(std::chrono::milliseconds deadline) override
    {
        const qsizetype seen = m_seen;
        m_line.waitUntil([seen](const QByteArray &received) { return received.size() > seen; }, deadline);
        const QByteArray received = m_line.received();
        const QByteArray more = received.mid(m_seen);
        m_seen = received.size();
        return more;
    }

private:
    PseudoTerminal &m_line;
    qsizetype m_seen = 0;
};

} // namespace

std::optional<uecptest::ReadFrame> UecpClient::nextAnswer(std::chrono::milliseconds deadline)
{
    const QDeadlineTimer timer(deadline);
    for (;;) {
        // Frames are read from the start each time: one cut between two reads is whole by now.
        const std::vector<uecptest::ReadFrame> frames = uecptest::readFrames(m_received);
        if (frames.size() > m_answersTaken)
            return frames[m_answersTaken++];
        if (timer.hasExpired())
            return std::nullopt;
        m_received += readMore(std::chrono::milliseconds(remaining(timer)));
    }
}

std::unique_ptr<UecpClient> uecpOverTcp(quint16 port, std::chrono::milliseconds deadline)
{
    auto client = std::make_unique<TcpClient>();
    if (!client->connectTo(port, deadline))
        return nullptr;
    return client;
}

std::unique_ptr<UecpClient> uecpOverUdp(quint16 port)
{
    return std::make_unique<UdpClient>(port);
}

std::unique_ptr<UecpClient> uecpOverSerial(PseudoTerminal &line)
{
    return std::make_unique<SerialClient>(line);
}
