#include "tools/now_playing/listen_source.h"

#include <QNetworkDatagram>
#include <algorithm>
#include <optional>

namespace koltar {

namespace {

constexpr int datagramsAtATime = 64;
constexpr qint64 bytesAtATime = 16 * 1024;

QString protocolName(ListenSetup::Protocol protocol)
{
    return protocol == ListenSetup::Protocol::Udp ? QStringLiteral("udp") : QStringLiteral("tcp");
}

} // namespace

ListenSource::ListenSource(ListenSetup setup, QObject *parent) : NowPlayingSource(parent), m_setup(std::move(setup))
{
    m_dropReport.setSingleShot(true);
    m_dropReport.setInterval(m_setup.dropReportEvery);
    connect(&m_dropReport, &QTimer::timeout, this, [this] {
        if (m_dropped == 0)
            return;
        emit note(QStringLiteral("dropped %1 more from senders not allowed in the last %2 s")
                      .arg(m_dropped)
                      .arg(std::chrono::duration<double>(m_setup.dropReportEvery).count()));
        m_dropped = 0;
        m_dropReport.start();
    });
    m_readOn.setSingleShot(true);
    connect(&m_readOn, &QTimer::timeout, this, &ListenSource::readDatagrams);
}

ListenSource::~ListenSource()
{
    // Connections closed on the way out have no last line to give.
    for (const auto &[connection, part] : m_connections)
        connection->disconnect(this);
}

bool ListenSource::start()
{
    const bool udp = m_setup.protocol == ListenSetup::Protocol::Udp;
    // "::" is every address, IPv4 senders' too: Qt's own IPv6 "any" would take IPv6 alone.
    const QHostAddress address = m_setup.address == QHostAddress(QHostAddress::AnyIPv6)
                                     ? QHostAddress(QHostAddress::Any)
                                     : m_setup.address;
    const bool listening = udp ? m_udp.bind(address, m_setup.port) : m_tcp.listen(address, m_setup.port);
    if (!listening) {
        return refuse(QStringLiteral("cannot listen on %1://%2:%3: %4")
                          .arg(protocolName(m_setup.protocol), m_setup.address.toString())
                          .arg(m_setup.port)
                          .arg(udp ? m_udp.errorString() : m_tcp.errorString()));
    }
    if (udp)
        connect(&m_udp, &QUdpSocket::readyRead, this, &ListenSource::readDatagrams);
    else
        connect(&m_tcp, &QTcpServer::newConnection, this, &ListenSource::accept);
    return true;
}

void ListenSource::readDatagrams()
{
    std::optional<QByteArray> latest;
    for (int count = 0; count < datagramsAtATime && m_udp.hasPendingDatagrams(); ++count) {
        // What does not fit is left behind by the socket.
        const QNetworkDatagram datagram = m_udp.receiveDatagram(longestLine);
        if (!isAllowedSender(m_setup, datagram.senderAddress())) {
            drop(QStringLiteral("a datagram"), datagram.senderAddress(), QStringLiteral("not allowed"));
            continue;
        }
        QByteArray line = datagram.data();
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        latest = line;
    }
    if (latest)
        take(*latest);
    if (m_udp.hasPendingDatagrams())
        m_readOn.start(0);
}

void ListenSource::accept()
{
    while (QTcpSocket *connection = m_tcp.nextPendingConnection()) {
        const QHostAddress from = connection->peerAddress();
        if (!isAllowedSender(m_setup, from)) {
            drop(QStringLiteral("a connection"), from, QStringLiteral("not allowed"));
            connection->abort();
            connection->deleteLater();
            continue;
        }
        // One connection a sender: a sender that comes again has lost the first, and what
        // it had begun of a line with it.
        for (const auto &[earlier, partLine] : m_connections) {
            if (earlier->peerAddress() == from) {
                emit note(QStringLiteral("a new connection from %1 replaces its earlier one").arg(from.toString()));
                forget(earlier);
                break;
            }
        }
        // Room is made by the connection silent the longest: idle ones never lock out a sender.
        if (m_connections.size() >= mostConnections) {
            const auto oldest = std::min_element(m_connections.begin(), m_connections.end(), [](const auto &a, const auto &b) {
                return a.second.heardAt < b.second.heardAt;
            });
            drop(QStringLiteral("the connection silent the longest"), oldest->first->peerAddress(),
                 QStringLiteral("too many connections"));
            forget(oldest->first);
        }
        // Read as fast as lines are taken: a sender that never ends a line fills no memory.
        connection->setReadBufferSize(16 * 1024);
        PartLine part;
        part.heardAt = ++m_heard;
        m_connections.emplace(connection, part);
        connect(connection, &QTcpSocket::readyRead, this, [this, connection] { readConnection(connection); });
        connect(connection, &QTcpSocket::disconnected, this, [this, connection] { closed(connection); });
    }
}

void ListenSource::readConnection(QTcpSocket *connection)
{
    const auto found = m_connections.find(connection);
    if (found == m_connections.end())
        return;
    PartLine &part = found->second;
    part.heardAt = ++m_heard;
    const QList<SplitLine> lines = part.lines.feed(connection->read(bytesAtATime));
    if (!lines.isEmpty())
        take(lines.last().bytes);
    if (connection->bytesAvailable() > 0)
        QTimer::singleShot(0, connection, [this, connection] { readConnection(connection); });
}

void ListenSource::closed(QTcpSocket *connection)
{
    const auto found = m_connections.find(connection);
    if (found == m_connections.end())
        return;
    // A last line without its line break still counts.
    const std::optional<SplitLine> rest = found->second.lines.unfinished();
    m_connections.erase(found);
    connection->deleteLater();
    if (rest)
        take(rest->bytes);
}

// A connection closed from this side: what it had begun of a line never counts.
void ListenSource::forget(QTcpSocket *connection)
{
    m_connections.erase(connection);
    connection->disconnect(this);
    connection->abort();
    connection->deleteLater();
}

void ListenSource::take(const QByteArray &line)
{
    // An empty line is how playout systems say that nothing plays.
    NowPlaying now;
    now.text = decoded(line);
    now.playing = !now.text.trimmed().isEmpty();
    publish(now);
}

void ListenSource::drop(const QString &what, const QHostAddress &from, const QString &why)
{
    // The first is told at once, the rest counted a while: a flood never floods the log.
    if (m_dropReport.isActive()) {
        ++m_dropped;
        return;
    }
    emit note(QStringLiteral("dropped %1 from %2: %3").arg(what, from.toString(), why));
    m_dropReport.start();
}

} // namespace koltar
