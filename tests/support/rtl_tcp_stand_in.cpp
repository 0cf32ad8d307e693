#include "support/rtl_tcp_stand_in.h"

#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>
#include <algorithm>

namespace {

// What waits unsent on a connection at most: a client that does not read is not buffered for.
constexpr qint64 queuedAtMost = 512 * 1024;
constexpr qint64 floodPiece = 256 * 1024;
constexpr int paceMs = 10;

} // namespace

QByteArray rtlTcpGreeting(std::uint32_t tuner, std::uint32_t gains, const QByteArray &magic)
{
    QByteArray greeting = magic;
    char word[4];
    qToBigEndian(tuner, word);
    greeting.append(word, 4);
    qToBigEndian(gains, word);
    greeting.append(word, 4);
    return greeting;
}

struct RtlTcpStandIn::Client {
    QTcpSocket *socket = nullptr;
    QTimer *pace = nullptr;
    QElapsedTimer since;
    qint64 iqSent = 0;
    qsizetype at = 0; // in the script's IQ
    QByteArray commandBytes;
    bool closes = false;
};

RtlTcpStandIn::RtlTcpStandIn(Script script, QObject *parent) : QObject(parent), m_script(std::move(script))
{
    connect(&m_server, &QTcpServer::newConnection, this, &RtlTcpStandIn::accept);
    m_server.listen(QHostAddress::LocalHost);
}

RtlTcpStandIn::~RtlTcpStandIn()
{
    for (Client *client : m_clients) {
        if (client->pace)
            client->pace->disconnect(this);
        client->socket->disconnect(this);
        delete client;
    }
}

void RtlTcpStandIn::accept()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        auto *client = new Client;
        client->socket = socket;
        client->closes = m_connections++ == 0 && m_script.firstConnectionCloses >= 0;
        client->since.start();
        socket->setParent(this);
        m_clients.append(client);
        socket->write(m_script.greeting);
        // rtl_tcp reads its commands whole, five bytes each: the id, then the parameter big-endian.
        connect(socket, &QTcpSocket::readyRead, this, [this, client] {
            client->commandBytes += client->socket->readAll();
            while (client->commandBytes.size() >= 5) {
                m_commands.append({static_cast<unsigned char>(client->commandBytes[0]),
                                   qFromBigEndian<std::uint32_t>(client->commandBytes.constData() + 1)});
                client->commandBytes.remove(0, 5);
            }
        });
        // Nothing of the connection may serve it once it is gone: its pace goes with it.
        connect(socket, &QTcpSocket::disconnected, this, [this, client] {
            m_clients.removeOne(client);
            if (client->pace)
                client->pace->disconnect(this);
            client->socket->disconnect(this);
            client->socket->deleteLater();
            delete client;
        });
        if (m_script.iq.isEmpty())
            continue;
        if (m_script.bytesPerSecond == 0) {
            connect(socket, &QTcpSocket::bytesWritten, this, [this, client] { serve(*client); });
            serve(*client);
        } else {
            client->pace = new QTimer(socket);
            connect(client->pace, &QTimer::timeout, this, [this, client] { serve(*client); });
            client->pace->start(paceMs);
        }
    }
}

void RtlTcpStandIn::serve(Client &client)
{
    QTcpSocket &socket = *client.socket;
    if (socket.state() != QAbstractSocket::ConnectedState)
        return;
    qint64 due = m_script.bytesPerSecond == 0
                     ? floodPiece
                     : qint64(double(client.since.elapsed()) / 1000 * m_script.bytesPerSecond) - client.iqSent;
    due = std::min(due, queuedAtMost - socket.bytesToWrite());
    if (client.closes)
        due = std::min(due, m_script.firstConnectionCloses - client.iqSent);
    while (due > 0) {
        const qsizetype piece = std::min<qint64>(due, m_script.iq.size() - client.at);
        socket.write(m_script.iq.constData() + client.at, piece);
        client.at = (client.at + piece) % m_script.iq.size();
        client.iqSent += piece;
        m_served += piece;
        due -= piece;
    }
    if (client.closes && client.iqSent >= m_script.firstConnectionCloses) {
        client.closes = false;
        socket.disconnectFromHost();
    }
}
