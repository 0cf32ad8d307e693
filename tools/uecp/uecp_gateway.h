#pragma once

// Frames from the station's inputs onto the ports they address: each element's commands set
// the latest values of each port's fields, and the station is answered as an encoder answers,
// once the station asks for a bi-directional mode: an acknowledgement with the frame's
// sequence counter once what it asked for has left for every port it addresses, a negative
// one when a port is down, and requests from the record of what was sent.

#include "tools/now_playing/note_throttle.h"
#include "tools/uecp/uecp_port.h"
#include "uecp/uecp_frame_reader.h"

#include <QObject>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace koltar {

struct UecpGatewaySetup {
    std::vector<UecpPortSetup> ports;
    int modelIndex = -1;
    bool standardTime = false;
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
    std::function<void(const QString &line)> note;
};

class UecpGateway : public QObject
{
    Q_OBJECT
public:
    // Frames of one peer waiting for their ports, so that one peer cannot use up another's
    // room: a frame beyond it is not taken and answered at once with a buffer overflow. The
    // inputs bound the peers, and with them all that waits.
    static constexpr std::size_t mostWaitingPerPeer = 1024;

    // One TCP client, one serial line or one datagram sender: its answers and its mode.
    using PeerId = quint64;
    using Answer = std::function<void(const QByteArray &frameBytes)>;

    explicit UecpGateway(UecpGatewaySetup setup, QObject *parent = nullptr);
    ~UecpGateway() override;

    // `name` for the log ("TCP 127.0.0.1:40000").
    PeerId addPeer(const QString &name, Answer answer);
    void removePeer(PeerId peer);
    void take(PeerId peer, const UecpFrameRead &read);

    // A new minute has begun on this machine's clock.
    void minuteBegan();
    void stop();
    bool isIdle() const;

    const std::vector<std::unique_ptr<UecpPort>> &ports() const { return m_ports; }

signals:
    void idle();

private:
    struct Peer {
        QString name;
        Answer answer;
        uecp::CommunicationModeKind mode = uecp::CommunicationModeKind::Unidirectional;
        std::size_t waiting = 0; // its frames in m_waiting
    };
    struct Wait {
        UecpPort *port;
        EncoderField field;
        UecpPort::Generation generation;
    };
    struct Waiting {
        PeerId peer;
        UecpAddress address;
        quint8 sequence;
        std::vector<Wait> left;
        UecpResponse code = UecpResponse::Ok;
    };

    void takeFrame(Peer &peer, PeerId id, const UecpFrame &frame);
    void dropWaiting(PeerId peer);
    bool hasRoom(const Peer &peer, const UecpFrame &frame, const std::vector<UecpElement> &elements);
    UecpResponse apply(Peer &peer, const UecpFrame &frame, const UecpElement &element,
                       const std::vector<UecpPort *> &ports, std::vector<Wait> &waits);
    void answerRequest(Peer &peer, const UecpFrame &frame, const uecp::Request &request,
                       const std::vector<UecpPort *> &ports);
    void acknowledge(const Peer &peer, UecpAddress address, quint8 sequence, UecpResponse code);
    void portCycleEnded(UecpPort *port, bool sent);
    void saidDown(const UecpPort &port, quint8 sequence, const QString &peer);
    void refusedOnce(const QString &kind, const QString &line);

    UecpGatewaySetup m_setup;
    std::vector<std::unique_ptr<UecpPort>> m_ports;
    std::map<PeerId, Peer> m_peers;
    PeerId m_lastPeer = 0;
    std::deque<Waiting> m_waiting;
    NoteThrottle m_notes;
    std::set<quint8> m_elementsSaid;
};

} // namespace koltar
