#include "link/remote_port.h"

#include "link/held_port_retry.h"
#include "link/line_time.h"
#include "platform/file_descriptor.h"
#include "platform/system_message.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <linux/sockios.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>

namespace koltar {

namespace {

using namespace std::chrono_literals;

// What the server said is kept only to tell why it closed the connection.
constexpr qsizetype MaxHeard = 256;
constexpr qsizetype MaxHeardShown = 80;
// A server's answers during the port's settings are few and short: more, or a server that
// does not read ours, is no device server.
constexpr qint64 MaxNegotiationRead = 64 * 1024;
constexpr qint64 MaxQueuedAnswers = 4 * 1024;
constexpr qint64 ReadBufferSize = 16 * 1024;
// The longest wait before a stop asked for is seen.
constexpr int WaitSlice = 50; // ms
// What a device server takes, beyond the line time, to pass bytes on to its line.
constexpr std::chrono::milliseconds ServerAllowance {50};

QString seconds(std::chrono::milliseconds time)
{
    return QString::number(std::chrono::duration<double>(time).count(), 'g', 3) + QStringLiteral(" s");
}

} // namespace

RemotePort::RemotePort(Setup setup) : m_setup(std::move(setup)), m_budget(m_setup.allowance)
{
    m_socket.setReadBufferSize(ReadBufferSize);
}

PortFailure RemotePort::failure(PortFailureKind kind, const QString &detail) const
{
    return remotePortFailure(kind, m_setup.name, detail);
}

PortFailure RemotePort::socketFailure() const
{
    switch (m_socket.error()) {
    case QAbstractSocket::ConnectionRefusedError:
        return failure(PortFailureKind::ConnectionRefused);
    case QAbstractSocket::RemoteHostClosedError:
        return failure(PortFailureKind::ConnectionClosed, serverSaid());
    case QAbstractSocket::NetworkError: // the system's words tell host from network
        return failure(PortFailureKind::HostUnreachable, m_socket.errorString());
    default:
        return {PortFailureKind::Other, m_setup.name, m_socket.errorString()};
    }
}

// A server that serves one connection at a time closes another at once (ser2net says "Port
// already in use"): like a local port that another program holds, it is tried again for a
// while. A raw connection learns of it only after its bytes have gone: it is not tried again.
PortResult RemotePort::open(const CycleWait &wait)
{
    if (m_socket.state() != QAbstractSocket::UnconnectedState)
        return {};
    m_stop.start(wait);
    return openRetryingWhileHeld(wait, m_setup.waitWhileHeld, PortFailureKind::ConnectionClosed,
                                 [this] { return openOnce(); });
}

PortResult RemotePort::openOnce()
{
    m_heard.clear();
    const auto deadline = Clock::now() + m_setup.connectDeadline;
    const HostLookup lookup = m_setup.lookup ? m_setup.lookup : lookUpWithSystemResolver;
    const std::optional<HostLookupAnswer> found = lookUpBefore(lookup, m_setup.address.host, deadline);
    if (!found)
        return failure(PortFailureKind::TimedOut,
                       QStringLiteral("no answer from the name lookup within ") + seconds(m_setup.connectDeadline));
    if (found->addresses.isEmpty())
        return failure(PortFailureKind::NameNotFound, found->failure);
    if (const std::optional<PortFailure> failed = connect(found->addresses, deadline))
        return *failed;
    // Each write leaves at once, so that a pause between two commands stays a pause.
    m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    if (m_setup.address.protocol == RemoteAddress::Protocol::Rfc2217) {
        if (const std::optional<PortFailure> failed = setThePort(deadline)) {
            m_socket.abort();
            return *failed;
        }
    }
    m_budget.restart();
    m_remoteLineDoneAt = {};
    m_failure.reset();
    return {};
}

bool RemotePort::stopAsked() const
{
    return m_stop.asked();
}

std::optional<PortFailure> RemotePort::waitUntil(const std::function<Waited(int)> &ready, Clock::time_point deadline,
                                                 const PortFailure &timedOut)
{
    for (;;) {
        if (stopAsked())
            return PortFailure {PortFailureKind::Other, m_setup.name, QStringLiteral("stopped")};
        const int left = millisecondsUntil(deadline);
        if (left == 0)
            return timedOut;
        switch (ready(std::min(left, WaitSlice))) {
        case Waited::Ready:
            return std::nullopt;
        case Waited::Failed:
            return socketFailure();
        case Waited::NotYet:
            break;
        }
    }
}

// Tries the addresses in turn while the deadline allows.
std::optional<PortFailure> RemotePort::connect(const QList<QHostAddress> &addresses, Clock::time_point deadline)
{
    const PortFailure timedOut =
        failure(PortFailureKind::TimedOut, QStringLiteral("no connection within ") + seconds(m_setup.connectDeadline));
    PortFailure last = timedOut;
    for (const QHostAddress &address : addresses) {
        if (millisecondsUntil(deadline) == 0)
            return timedOut;
        const std::optional<PortFailure> failed = connectTo(address, deadline, timedOut);
        if (!failed)
            return std::nullopt;
        last = *failed;
        if (stopAsked())
            return last;
    }
    return last;
}

// The connection is made here rather than by the socket, whose wait for it gives it up when
// the wait runs out: a wait in slices could not see a stop asked for.
std::optional<PortFailure> RemotePort::connectTo(const QHostAddress &address, Clock::time_point deadline,
                                                 const PortFailure &timedOut)
{
    sockaddr_storage peer {};
    socklen_t peerSize = 0;
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        auto &v4 = reinterpret_cast<sockaddr_in &>(peer);
        v4.sin_family = AF_INET;
        v4.sin_port = htons(m_setup.address.port);
        v4.sin_addr.s_addr = htonl(address.toIPv4Address());
        peerSize = sizeof v4;
    } else {
        auto &v6 = reinterpret_cast<sockaddr_in6 &>(peer);
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(m_setup.address.port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&v6.sin6_addr, bytes.c, sizeof bytes.c);
        if (const QString scope = address.scopeId(); !scope.isEmpty()) {
            bool numeric = false;
            v6.sin6_scope_id = scope.toUInt(&numeric);
            if (!numeric)
                v6.sin6_scope_id = ::if_nametoindex(scope.toLocal8Bit().constData());
        }
        peerSize = sizeof v6;
    }
    FileDescriptor connection(::socket(peer.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!connection.isValid())
        return PortFailure {PortFailureKind::Other, m_setup.name, systemMessage(errno)};
    const auto failedWith = [&](int error) -> PortFailure {
        switch (error) {
        case ECONNREFUSED:
            return failure(PortFailureKind::ConnectionRefused);
        case ENETUNREACH:
        case EHOSTUNREACH:
            return failure(PortFailureKind::HostUnreachable, systemMessage(error));
        case ETIMEDOUT:
            return timedOut;
        default:
            return {PortFailureKind::Other, m_setup.name, systemMessage(error)};
        }
    };
    if (::connect(connection.get(), reinterpret_cast<const sockaddr *>(&peer), peerSize) != 0 && errno != EINPROGRESS)
        return failedWith(errno);
    const auto connected = [&](int slice) {
        pollfd watched {connection.get(), POLLOUT, 0};
        return ::poll(&watched, 1, slice) > 0 ? Waited::Ready : Waited::NotYet;
    };
    if (const std::optional<PortFailure> failed = waitUntil(connected, deadline, timedOut))
        return failed;
    int error = 0;
    socklen_t errorSize = sizeof error;
    if (::getsockopt(connection.get(), SOL_SOCKET, SO_ERROR, &error, &errorSize) != 0)
        error = errno;
    if (error != 0)
        return failedWith(error);
    if (!m_socket.setSocketDescriptor(connection.release()))
        return PortFailure {PortFailureKind::Other, m_setup.name, m_socket.errorString()};
    return std::nullopt;
}

std::optional<PortFailure> RemotePort::setThePort(Clock::time_point deadline)
{
    TelnetComPort &telnet = m_telnet.emplace();
    m_socket.write(telnet.start());
    const PortFailure timedOut = failure(PortFailureKind::TimedOut, QStringLiteral("no answer to the port settings within ") +
                                                                        seconds(m_setup.connectDeadline));
    qint64 read = 0;
    while (telnet.state() == TelnetComPort::State::Negotiating) {
        // Acknowledged at once, the server's answers come without waiting on each other: a
        // delayed acknowledgement holds back a server that waits for one before its next
        // small write (ser2net does), by 40 ms each time.
        const int quickly = 1;
        ::setsockopt(static_cast<int>(m_socket.socketDescriptor()), IPPROTO_TCP, TCP_QUICKACK, &quickly,
                     sizeof quickly);
        // Waiting to read also sends what is waiting to be written. The deadline holds
        // however fast the server talks.
        const auto answered = [this](int slice) {
            if (m_socket.bytesAvailable() > 0 || m_socket.waitForReadyRead(slice))
                return Waited::Ready;
            return m_socket.error() == QAbstractSocket::SocketTimeoutError ? Waited::NotYet : Waited::Failed;
        };
        if (const std::optional<PortFailure> failed = waitUntil(answered, deadline, timedOut))
            return failed;
        const QByteArray heard = m_socket.read(ReadBufferSize);
        read += heard.size();
        if (const QByteArray reply = telnet.receive(heard); !reply.isEmpty())
            m_socket.write(reply);
        if (read > MaxNegotiationRead || m_socket.bytesToWrite() > MaxQueuedAnswers)
            return failure(PortFailureKind::PortSettingsRefused,
                           QStringLiteral("it floods the connection instead of answering"));
    }
    if (telnet.state() == TelnetComPort::State::Refused)
        return failure(PortFailureKind::PortSettingsRefused, telnet.refusal());
    return std::nullopt;
}

void RemotePort::write(const QByteArray &bytes)
{
    if (m_socket.state() != QAbstractSocket::ConnectedState || m_failure)
        return;
    const QByteArray wire = m_telnet ? m_telnet->escaped(bytes) : bytes;
    m_socket.write(wire);
    m_budget.addBytes(wire.size());
    const auto start = Clock::now();
    if (const std::optional<PortFailure> failed = handOver(m_budget.deadline(start)))
        fail(*failed);
    const auto now = Clock::now();
    m_budget.addWaited(now - start);
    m_remoteLineDoneAt = std::max(m_remoteLineDoneAt, now) + lineTime(wire.size());
}

PortResult RemotePort::close(const std::function<void()> &whileHeld)
{
    if (!m_failure && m_socket.state() == QAbstractSocket::UnconnectedState)
        return {};
    if (!m_failure) {
        const auto deadline = m_budget.deadline(Clock::now());
        std::optional<PortFailure> failed = handOver(deadline);
        if (!failed)
            failed = sendQueueEmptied(deadline);
        if (!failed)
            failed = stayUntil(m_remoteLineDoneAt + ServerAllowance);
        if (failed)
            fail(*failed);
        else if (whileHeld)
            whileHeld();
    }
    if (m_socket.state() == QAbstractSocket::ConnectedState) {
        // Bytes left unread would make the close a reset; a server that never stops talking
        // gets one.
        for (qint64 read = 0; read < MaxNegotiationRead && m_socket.waitForReadyRead(0);) {
            const QByteArray bytes = m_socket.read(ReadBufferSize);
            read += bytes.size();
            heard(bytes);
        }
        m_socket.disconnectFromHost();
    }
    m_socket.abort();
    m_telnet.reset();
    if (m_failure)
        return *std::exchange(m_failure, std::nullopt);
    return {};
}

// Moves the socket's buffer into the system.
std::optional<PortFailure> RemotePort::handOver(Clock::time_point deadline)
{
    while (m_socket.bytesToWrite() > 0) {
        deadline = m_stop.deadline(deadline, m_socket.bytesToWrite());
        const int left = millisecondsUntil(deadline);
        // In slices, so that a stop asked for is seen.
        if (left == 0)
            break;
        if (!m_socket.waitForBytesWritten(std::min(left, WaitSlice)) &&
            m_socket.error() != QAbstractSocket::SocketTimeoutError)
            return socketFailure();
    }
    if (m_socket.bytesToWrite() > 0)
        return failure(PortFailureKind::TimedOut, QStringLiteral("the bytes did not leave in time"));
    return std::nullopt;
}

// Waits until the server has acknowledged every byte sent. Nothing tells when that happens,
// so the queue is looked at again and again, sooner than a network's round trip at first;
// input or the end of the connection ends each wait early.
std::optional<PortFailure> RemotePort::sendQueueEmptied(Clock::time_point deadline)
{
    std::chrono::milliseconds pause = 1ms;
    for (;;) {
        if (m_socket.state() != QAbstractSocket::ConnectedState)
            return socketFailure();
        int queued = 0;
        if (::ioctl(static_cast<int>(m_socket.socketDescriptor()), SIOCOUTQ, &queued) != 0)
            return PortFailure {PortFailureKind::Other, m_setup.name, systemMessage(errno)};
        if (queued == 0)
            return std::nullopt;
        deadline = m_stop.deadline(deadline, queued);
        const int left = millisecondsUntil(deadline);
        if (left == 0)
            return failure(PortFailureKind::TimedOut, QStringLiteral("the bytes did not leave in time"));
        if (m_socket.waitForReadyRead(std::min<int>(pause.count(), left)))
            heard(m_socket.readAll());
        else if (m_socket.error() != QAbstractSocket::SocketTimeoutError)
            return socketFailure();
        pause = std::min(2 * pause, 20ms);
    }
}

// Keeps the connection until `time`. A device server keeps it as long as the client does:
// one that ends it sooner, or resets it, has not put the bytes on its line (ser2net whose
// device is gone, or that serves another client, takes the connection and closes it).
std::optional<PortFailure> RemotePort::stayUntil(Clock::time_point time)
{
    while (m_socket.state() == QAbstractSocket::ConnectedState) {
        const int left = millisecondsUntil(time);
        if (left == 0)
            return std::nullopt;
        if (m_socket.waitForReadyRead(left))
            heard(m_socket.readAll());
    }
    return socketFailure();
}

// Nothing the encoder says is used: the server's words are kept for a failure to tell.
void RemotePort::heard(const QByteArray &bytes)
{
    if (m_telnet) {
        m_telnet->receive(bytes); // the port is set: what Telnet asks now is left unanswered
        return;
    }
    m_heard.append(bytes);
    if (m_heard.size() > MaxHeard)
        m_heard.remove(0, m_heard.size() - MaxHeard);
}

// What the server said last, as one short line of plain text.
QString RemotePort::serverSaid() const
{
    const QByteArray &said = m_telnet ? m_telnet->data() : m_heard;
    QString text;
    for (const char c : said)
        text.append(c >= ' ' && c <= '~' ? QChar::fromLatin1(c) : QChar(u' '));
    text = text.simplified();
    return text.size() > MaxHeardShown ? text.right(MaxHeardShown) : text;
}

// Discards the cycle's bytes: nothing more of them goes out.
void RemotePort::fail(PortFailure failure)
{
    m_failure = std::move(failure);
    m_socket.abort();
}

} // namespace koltar
