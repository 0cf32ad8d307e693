#pragma once

// Debian's rtl_tcp as a monitor far from its dongle meets it, on loopback: the 12-byte
// greeting ("RTL0", the tuner, its count of gains), then IQ bytes without end, while it reads
// the client's 5-byte commands as rtl_tcp does. Its script makes it honest or hostile: a wrong
// greeting, a flood, a drip, a stall, a first connection that closes. It runs on the test's
// event loop: the test waits with the loop running.

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <cstdint>
#include <utility>

class QTcpSocket;
class QTimer;

// The greeting rtl_tcp sends: R820T (5) with its 29 gains unless told.
QByteArray rtlTcpGreeting(std::uint32_t tuner = 5, std::uint32_t gains = 29, const QByteArray &magic = "RTL0");

class RtlTcpStandIn : public QObject
{
public:
    struct Script {
        QByteArray greeting = rtlTcpGreeting();
        QByteArray iq;               // served again and again; empty: nothing after the greeting
        double bytesPerSecond = 0;   // 0: as fast as the connection takes them
        qint64 firstConnectionCloses = -1; // after this many bytes of IQ; -1: never
    };
    struct Command {
        int id;
        std::uint32_t parameter;
        bool operator==(const Command &) const = default;
    };

    explicit RtlTcpStandIn(Script script, QObject *parent = nullptr);
    ~RtlTcpStandIn() override;

    quint16 port() const { return m_server.serverPort(); }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(port()); }
    int connections() const { return m_connections; }
    qint64 bytesServed() const { return m_served; }
    // Every command received, on every connection, in order.
    const QList<Command> &commands() const { return m_commands; }

private:
    struct Client;
    void accept();
    void serve(Client &client);

    Script m_script;
    QTcpServer m_server;
    QList<Client *> m_clients;
    QList<Command> m_commands;
    int m_connections = 0;
    qint64 m_served = 0;
};
