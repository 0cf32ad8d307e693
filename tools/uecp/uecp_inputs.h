#pragma once

// Where the station's frames come in, any of them at once: a TCP server (each client its own
// frame reader and answers), UDP (each sender its own frame reader, for a device server that
// cuts a serial line's frames into datagrams as it likes; answers to its sender) and a serial
// line. Every input is bounded: bytes a turn, then the event loop has its turn; a client
// that sends without reading its answers is dropped before they can grow the program; one that
// stops in the middle of a frame is dropped after a deadline; senders not allowed are turned
// away, said once a minute.

#include "platform/steady_clock.h"
#include "tools/now_playing/note_throttle.h"
#include "tools/uecp/uecp_gateway.h"
#include "tools/uecp/uecp_options.h"

#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>
#include <chrono>
#include <map>
#include <memory>

namespace koltar {

class SerialLineInput;

struct UecpInputBounds {
    qsizetype bytesATurn = 16384;     // of one client or the datagrams, before others have a turn
    qsizetype pendingAnswers = 65536; // a client's answers not yet read
    std::chrono::milliseconds midFrame{5000}; // from a frame's start to its end; between a sender's datagrams
    std::size_t mostClients = 16;
    std::size_t mostSenders = 64;     // datagram senders whose mode and frame begun are kept
};

class UecpInputs : public QObject
{
    Q_OBJECT
public:
    // `clock` measures a datagram sender's silence: the steady clock unless given.
    UecpInputs(const UecpOptions &options, UecpGateway &gateway, std::function<void(const QString &)> note,
               UecpInputBounds bounds = {}, std::unique_ptr<SteadyClock> clock = {}, QObject *parent = nullptr);
    ~UecpInputs() override;

    // False, with the reason noted, when an input cannot be had.
    bool start();
    void stop();

    // Where the TCP and UDP inputs listen, once started (for tests that ask for port 0).
    quint16 tcpPort() const { return m_tcp.serverPort(); }
    quint16 udpPort() const { return m_udp.localPort(); }

private:
    struct Client {
        UecpFrameReader reader;
        UecpGateway::PeerId peer = 0;
        QTimer deadline;
        bool dropping = false; // its answers outgrew their bound: dropped at the next turn
    };
    struct Sender {
        UecpGateway::PeerId peer = 0;
        qint64 heardAt = 0; // its order among the senders
        UecpFrameReader reader;
        SteadyClock::Time lastDatagram;
    };

    void accept();
    void readClient(QTcpSocket *socket);
    void answerClient(QTcpSocket *socket, const QByteArray &bytes);
    void drop(QTcpSocket *socket, const QString &why);
    void forget(QTcpSocket *socket);
    void readSerial(QByteArrayView bytes);
    void readDatagrams();
    Sender &sender(const QHostAddress &address, quint16 port);
    void say(const QString &kind, const QString &line);

    UecpOptions m_options;
    UecpGateway &m_gateway;
    std::function<void(const QString &)> m_note;
    UecpInputBounds m_bounds;
    std::unique_ptr<SteadyClock> m_clock;
    QTcpServer m_tcp;
    QUdpSocket m_udp;
    std::map<QTcpSocket *, std::unique_ptr<Client>> m_clients;
    std::map<std::pair<QString, quint16>, Sender> m_senders;
    qint64 m_heard = 0;
    std::unique_ptr<SerialLineInput> m_serial;
    UecpFrameReader m_serialReader;
    QTimer m_serialDeadline;
    UecpGateway::PeerId m_serialPeer = 0;
    NoteThrottle m_notes;
};

} // namespace koltar
