#include "tools/uecp/uecp_inputs.h"

#include "platform/timer_steady_clock.h"
#include "tools/uecp/serial_line_input.h"

#include <QNetworkDatagram>
#include <algorithm>

namespace koltar {

namespace {

QString endpoint(const QHostAddress &address, quint16 port)
{
    bool isIPv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIPv4);
    const QString host = isIPv4 ? QHostAddress(ipv4).toString() : address.toString();
    return host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]:%2").arg(host).arg(port)
                                           : QStringLiteral("%1:%2").arg(host).arg(port);
}

// The longest frame, stuffed throughout, with room to spare: a datagram beyond it is no frame.
constexpr qsizetype longestDatagram = 2 * uecpMaxFrameBytes + 2 + 64;

} // namespace

UecpInputs::UecpInputs(const UecpOptions &options, UecpGateway &gateway, std::function<void(const QString &)> note,
                       UecpInputBounds bounds, std::unique_ptr<SteadyClock> clock, QObject *parent)
    : QObject(parent), m_options(options), m_gateway(gateway), m_note(std::move(note)), m_bounds(bounds),
      m_clock(clock ? std::move(clock) : std::make_unique<TimerSteadyClock>())
{
    connect(&m_tcp, &QTcpServer::newConnection, this, &UecpInputs::accept);
    connect(&m_udp, &QUdpSocket::readyRead, this, &UecpInputs::readDatagrams);
}

UecpInputs::~UecpInputs()
{
    stop();
}

bool UecpInputs::start()
{
    if (m_options.tcp && !m_tcp.listen(m_options.tcp->address, m_options.tcp->port)) {
        m_note(QStringLiteral("--tcp %1: %2").arg(endpoint(m_options.tcp->address, m_options.tcp->port),
                                                  m_tcp.errorString()));
        return false;
    }
    if (m_options.udp && !m_udp.bind(m_options.udp->address, m_options.udp->port)) {
        m_note(QStringLiteral("--udp %1: %2").arg(endpoint(m_options.udp->address, m_options.udp->port),
                                                  m_udp.errorString()));
        return false;
    }
    if (!m_options.serial.isEmpty()) {
        m_serial = std::make_unique<SerialLineInput>(m_options.serial, m_options.serialSpeed);
        if (const auto why = m_serial->open()) {
            m_note(*why);
            m_serial.reset();
            return false;
        }
        m_serialPeer = m_gateway.addPeer(QStringLiteral("serial %1").arg(m_options.serial),
                                         [this](const QByteArray &bytes) {
                                             if (!m_serial->write(bytes))
                                                 say(QStringLiteral("serial answer"),
                                                     QStringLiteral("an answer did not fit in %1's output: dropped")
                                                         .arg(m_options.serial));
                                         });
        connect(m_serial.get(), &SerialLineInput::received, this, &UecpInputs::readSerial);
        m_serialDeadline.setSingleShot(true);
        m_serialDeadline.setInterval(m_bounds.midFrame);
        connect(&m_serialDeadline, &QTimer::timeout, this, [this] {
            m_serialReader = UecpFrameReader {};
            say(QStringLiteral("serial mid-frame"),
                QStringLiteral("--serial %1: the line stopped in the middle of a frame; its start was dropped")
                    .arg(m_options.serial));
        });
        connect(m_serial.get(), &SerialLineInput::failed, this, [this](const QString &why) {
            say(QStringLiteral("serial"), QStringLiteral("--serial %1: %2").arg(m_options.serial, why));
        });
    }
    return true;
}

void UecpInputs::stop()
{
    m_tcp.close();
    m_udp.close();
    while (!m_clients.empty()) {
        QTcpSocket *socket = m_clients.begin()->first;
        forget(socket);
        socket->abort();
        socket->deleteLater();
    }
    if (m_serial) {
        m_serialDeadline.stop();
        m_gateway.removePeer(m_serialPeer);
        m_serial.reset();
    }
}

void UecpInputs::accept()
{
    while (QTcpSocket *socket = m_tcp.nextPendingConnection()) {
        const QString name = QStringLiteral("TCP ") + endpoint(socket->peerAddress(), socket->peerPort());
        if (!isAllowedSender(*m_options.tcp, socket->peerAddress())) {
            say(QStringLiteral("not allowed"), QStringLiteral("%1 turned away: not among --allow-from").arg(name));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        if (m_clients.size() >= m_bounds.mostClients) {
            say(QStringLiteral("clients"),
                QStringLiteral("%1 turned away: %2 clients at once at most").arg(name).arg(m_bounds.mostClients));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto client = std::make_unique<Client>();
        client->peer = m_gateway.addPeer(name, [this, socket](const QByteArray &bytes) { answerClient(socket, bytes); });
        client->deadline.setSingleShot(true);
        client->deadline.setInterval(m_bounds.midFrame);
        connect(&client->deadline, &QTimer::timeout, this, [this, socket] {
            drop(socket, QStringLiteral("it stopped in the middle of a frame"));
        });
        socket->setReadBufferSize(m_bounds.bytesATurn);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readClient(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            forget(socket);
            socket->deleteLater();
        });
        m_clients.emplace(socket, std::move(client));
    }
}

void UecpInputs::readClient(QTcpSocket *socket)
{
    const auto found = m_clients.find(socket);
    if (found == m_clients.end())
        return;
    Client &client = *found->second;
    // One turn's bytes; the rest after the event loop's turn, so that a client that floods
    // holds up neither the others nor the timers.
    const QByteArray bytes = socket->read(m_bounds.bytesATurn);
    client.reader.push(bytes, [this, &client](const UecpFrameRead &read) { m_gateway.take(client.peer, read); });
    if (client.dropping)
        return;
    if (!client.reader.inFrame())
        client.deadline.stop();
    else if (!client.deadline.isActive())
        client.deadline.start();
    if (socket->bytesAvailable() > 0)
        QTimer::singleShot(0, socket, [this, socket] { readClient(socket); });
}

void UecpInputs::answerClient(QTcpSocket *socket, const QByteArray &bytes)
{
    const auto found = m_clients.find(socket);
    if (found == m_clients.end() || found->second->dropping)
        return;
    if (socket->bytesToWrite() + bytes.size() > m_bounds.pendingAnswers) {
        // At the next turn: the answer comes while the client's own bytes are being read.
        found->second->dropping = true;
        QTimer::singleShot(0, this, [this, socket] {
            if (m_clients.contains(socket))
                drop(socket, QStringLiteral("it does not read its answers"));
        });
        return;
    }
    socket->write(bytes);
}

void UecpInputs::drop(QTcpSocket *socket, const QString &why)
{
    const QString name = QStringLiteral("TCP ") + endpoint(socket->peerAddress(), socket->peerPort());
    say(QStringLiteral("dropped: ") + why, QStringLiteral("%1 dropped: %2").arg(name, why));
    forget(socket);
    socket->abort();
    socket->deleteLater();
}

void UecpInputs::forget(QTcpSocket *socket)
{
    const auto found = m_clients.find(socket);
    if (found == m_clients.end())
        return;
    m_gateway.removePeer(found->second->peer);
    found->second->deadline.stop();
    m_clients.erase(found);
}

// A line cannot be dropped as a client is: a frame it leaves unfinished is dropped instead.
void UecpInputs::readSerial(QByteArrayView bytes)
{
    m_serialReader.push(bytes, [this](const UecpFrameRead &read) { m_gateway.take(m_serialPeer, read); });
    if (!m_serialReader.inFrame())
        m_serialDeadline.stop();
    else if (!m_serialDeadline.isActive())
        m_serialDeadline.start();
}

void UecpInputs::readDatagrams()
{
    qsizetype taken = 0;
    while (m_udp.hasPendingDatagrams() && taken < m_bounds.bytesATurn) {
        const QNetworkDatagram datagram = m_udp.receiveDatagram(longestDatagram + 1);
        taken += std::max<qsizetype>(datagram.data().size(), 1);
        const QString name = QStringLiteral("UDP ") + endpoint(datagram.senderAddress(), quint16(datagram.senderPort()));
        if (!isAllowedSender(*m_options.udp, datagram.senderAddress())) {
            say(QStringLiteral("not allowed"), QStringLiteral("%1 turned away: not among --allow-from").arg(name));
            continue;
        }
        if (datagram.data().size() > longestDatagram) {
            say(QStringLiteral("long datagram"),
                QStringLiteral("%1: a datagram longer than any frame, left unread").arg(name));
            continue;
        }
        Sender &from = sender(datagram.senderAddress(), quint16(datagram.senderPort()));
        // A frame's pieces may come in several datagrams; a piece after a long silence is no
        // part of the frame begun, which is dropped.
        const SteadyClock::Time now = m_clock->now();
        if (from.reader.inFrame() && now - from.lastDatagram > m_bounds.midFrame) {
            from.reader = UecpFrameReader {};
            say(QStringLiteral("cut short"),
                QStringLiteral("%1: a frame left unfinished for over %2 ms, dropped").arg(name).arg(m_bounds.midFrame.count()));
        }
        from.lastDatagram = now;
        const UecpGateway::PeerId peer = from.peer;
        from.reader.push(datagram.data(), [this, peer](const UecpFrameRead &read) { m_gateway.take(peer, read); });
    }
    if (m_udp.hasPendingDatagrams())
        QTimer::singleShot(0, this, &UecpInputs::readDatagrams);
}

// A sender keeps its mode and the frame it began from one datagram to the next; the one heard
// longest ago gives way.
UecpInputs::Sender &UecpInputs::sender(const QHostAddress &address, quint16 port)
{
    const std::pair<QString, quint16> key {address.toString(), port};
    if (const auto found = m_senders.find(key); found != m_senders.end()) {
        found->second.heardAt = ++m_heard;
        return found->second;
    }
    if (m_senders.size() >= m_bounds.mostSenders) {
        const auto oldest = std::min_element(m_senders.begin(), m_senders.end(), [](const auto &a, const auto &b) {
            return a.second.heardAt < b.second.heardAt;
        });
        m_gateway.removePeer(oldest->second.peer);
        m_senders.erase(oldest);
    }
    const UecpGateway::PeerId peer = m_gateway.addPeer(
        QStringLiteral("UDP ") + endpoint(address, port), [this, address, port](const QByteArray &bytes) {
            m_udp.writeDatagram(bytes, address, port);
        });
    return m_senders.emplace(key, Sender {.peer = peer, .heardAt = ++m_heard, .reader = {}, .lastDatagram = {}})
        .first->second;
}

void UecpInputs::say(const QString &kind, const QString &line)
{
    if (const auto said = m_notes.pass(kind, line, std::chrono::steady_clock::now()))
        m_note(*said);
}

} // namespace koltar
#include "moc_uecp_inputs.cpp"
