#include "tools/now_playing/listen_source.h"

#include "commands/utf8_cut.h"

#include <QNetworkDatagram>

namespace koltar {

namespace {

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
    const bool listening = udp ? m_udp.bind(m_setup.address, m_setup.port)
                               : m_tcp.listen(m_setup.address, m_setup.port);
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
    while (m_udp.hasPendingDatagrams()) {
        // What does not fit is left behind by the socket.
        const QNetworkDatagram datagram = m_udp.receiveDatagram(longestLine);
        if (!isAllowedSender(m_setup, datagram.senderAddress())) {
            drop(QStringLiteral("a datagram"), datagram.senderAddress(), QStringLiteral("not allowed"));
            continue;
        }
        QByteArray line = datagram.data();
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        take(line);
    }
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
        // One connection a sender: a sender that comes again has lost the first.
        for (auto &[earlier, partLine] : m_connections) {
            if (earlier->peerAddress() == from) {
                emit note(QStringLiteral("a new connection from %1 replaces its earlier one").arg(from.toString()));
                earlier->abort();
                break;
            }
        }
        if (m_connections.size() >= mostConnections) {
            drop(QStringLiteral("a connection"), from, QStringLiteral("too many connections"));
            connection->abort();
            connection->deleteLater();
            continue;
        }
        // Read as fast as lines are taken: a sender that never ends a line fills no memory.
        connection->setReadBufferSize(16 * 1024);
        m_connections.emplace(connection, PartLine {});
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
    const QByteArray bytes = connection->readAll();
    qsizetype from = 0;
    while (from < bytes.size()) {
        const qsizetype end = bytes.indexOf('\n', from);
        const QByteArray piece = bytes.mid(from, (end < 0 ? bytes.size() : end) - from);
        if (!part.overlong) {
            part.bytes += piece;
            if (part.bytes.size() > longestLine) {
                part.bytes = utf8Prefix(part.bytes, longestLine);
                part.overlong = true;
            }
        }
        if (end < 0)
            break;
        QByteArray line = std::exchange(part, {}).bytes;
        if (line.endsWith('\r'))
            line.chop(1);
        take(line);
        from = end + 1;
    }
}

void ListenSource::closed(QTcpSocket *connection)
{
    const auto found = m_connections.find(connection);
    if (found == m_connections.end())
        return;
    // A last line without its line break still counts.
    const QByteArray rest = found->second.bytes;
    m_connections.erase(found);
    connection->deleteLater();
    if (!rest.isEmpty())
        take(rest);
}

void ListenSource::take(const QByteArray &line)
{
    // An empty line is how playout systems say that nothing plays.
    NowPlaying now;
    now.text = QString::fromUtf8(line);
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
