#include "tools/uecp/uecp_gateway.h"

#include "link/sent_record_file.h"
#include "platform/printable_bytes.h"
#include "tools/uecp/uecp_request_answer.h"

#include <algorithm>

namespace koltar {

namespace {

QString hexCode(int code)
{
    return QStringLiteral("0x%1").arg(code, 2, 16, QLatin1Char('0'));
}

} // namespace

UecpGateway::UecpGateway(UecpGatewaySetup setup, QObject *parent) : QObject(parent), m_setup(std::move(setup))
{
    for (UecpPortSetup &portSetup : m_setup.ports) {
        auto port = std::make_unique<UecpPort>(std::move(portSetup));
        UecpPort *raw = port.get();
        connect(raw, &UecpPort::cycleEnded, this, [this, raw](bool sent) { portCycleEnded(raw, sent); });
        connect(raw, &UecpPort::idle, this, [this] {
            if (isIdle())
                emit idle();
        });
        m_ports.push_back(std::move(port));
    }
    m_setup.ports.clear();
}

UecpGateway::~UecpGateway() = default;

UecpGateway::PeerId UecpGateway::addPeer(const QString &name, Answer answer)
{
    const PeerId id = ++m_lastPeer;
    m_peers.emplace(id, Peer {name, std::move(answer)});
    return id;
}

void UecpGateway::removePeer(PeerId peer)
{
    dropWaiting(peer);
    m_peers.erase(peer);
}

void UecpGateway::dropWaiting(PeerId peer)
{
    std::erase_if(m_waiting, [peer](const Waiting &waiting) { return waiting.peer == peer; });
    if (const auto found = m_peers.find(peer); found != m_peers.end())
        found->second.waiting = 0;
}

void UecpGateway::take(PeerId id, const UecpFrameRead &read)
{
    const auto found = m_peers.find(id);
    if (found == m_peers.end())
        return;
    Peer &peer = found->second;
    if (const auto *refused = std::get_if<UecpFrameRefused>(&read)) {
        refusedOnce(uecpResponseName(refused->code),
                    QStringLiteral("frame from %1 refused (%2): %3")
                        .arg(peer.name, uecpResponseName(refused->code), refused->why));
        // Only a frame whose address was read can be answered by the encoders it was for.
        if (refused->address) {
            const bool addressed = std::any_of(m_ports.begin(), m_ports.end(), [&](const auto &port) {
                return port->answersTo(*refused->address);
            });
            if (addressed)
                acknowledge(peer, *refused->address, refused->sequence.value_or(0), refused->code);
        }
        return;
    }
    takeFrame(peer, id, std::get<UecpFrame>(read));
}

void UecpGateway::takeFrame(Peer &peer, PeerId id, const UecpFrame &frame)
{
    std::vector<UecpPort *> ports;
    for (const auto &port : m_ports) {
        if (port->answersTo(frame.address))
            ports.push_back(port.get());
    }
    // A frame for other encoders is none of these encoders' business, answers included.
    if (ports.empty())
        return;
    const UecpElementsRead read = readElements(frame.message);
    if (const auto *refused = std::get_if<UecpElementsRefused>(&read)) {
        refusedOnce(QStringLiteral("elements ") + uecpResponseName(refused->code),
                    QStringLiteral("frame from %1 refused at element %2 (%3): %4")
                        .arg(peer.name, hexCode(refused->elementCode), uecpResponseName(refused->code),
                             refused->why));
        acknowledge(peer, frame.address, frame.sequence, refused->code);
        return;
    }
    const auto &elements = std::get<std::vector<UecpElement>>(read);
    if (!hasRoom(peer, frame, elements)) {
        acknowledge(peer, frame.address, frame.sequence, UecpResponse::BufferOverflow);
        return;
    }
    std::vector<Wait> waits;
    UecpResponse code = UecpResponse::Ok;
    for (const UecpElement &element : elements) {
        const UecpResponse elementCode = apply(peer, frame, element, ports, waits);
        if (code == UecpResponse::Ok)
            code = elementCode;
    }
    // A port that is down cannot take it now: the station hears so at once, and the value
    // goes when the port is back.
    for (UecpPort *port : ports) {
        const bool waitsOnIt = std::any_of(waits.begin(), waits.end(), [&](const Wait &wait) {
            return wait.port == port && !port->hasLeft(wait.field, wait.generation);
        });
        if (port->isDown() && waitsOnIt) {
            saidDown(*port, frame.sequence, peer.name);
            if (code == UecpResponse::Ok)
                code = UecpResponse::MessageNotReceived;
        }
    }
    std::erase_if(waits, [&](const Wait &wait) { return wait.port->isDown() || wait.port->hasLeft(wait.field, wait.generation); });
    // A peer that is answered nothing has nothing to wait for, whatever it asked before.
    if (peer.mode == uecp::CommunicationModeKind::Unidirectional) {
        if (peer.waiting > 0)
            dropWaiting(id);
        return;
    }
    // A request's answer is the frame's answer: no acknowledgement besides.
    const bool answered = std::any_of(elements.begin(), elements.end(), [](const UecpElement &element) {
        return std::holds_alternative<uecp::Request>(element);
    });
    if (waits.empty() && answered && code == UecpResponse::Ok)
        return;
    if (waits.empty() || code != UecpResponse::Ok) {
        acknowledge(peer, frame.address, frame.sequence, code);
        return;
    }
    ++peer.waiting;
    m_waiting.push_back({id, frame.address, frame.sequence, std::move(waits)});
}

// Checked before a frame is applied, so that a buffer overflow is never said of values that
// went on air. A frame that only sets the mode, answers or asks waits for nothing: it is
// always taken, so that a station can still ask and change its mode.
bool UecpGateway::hasRoom(const Peer &peer, const UecpFrame &frame, const std::vector<UecpElement> &elements)
{
    if (peer.waiting < mostWaitingPerPeer)
        return true;
    const bool waitsForNothing = std::all_of(elements.begin(), elements.end(), [](const UecpElement &element) {
        return std::holds_alternative<uecp::CommunicationMode>(element)
            || std::holds_alternative<uecp::Acknowledgement>(element) || std::holds_alternative<uecp::Request>(element);
    });
    if (waitsForNothing)
        return true;
    refusedOnce(QStringLiteral("waiting"),
                QStringLiteral("%1 frames from %2 wait for their ports: frame %3 not taken, answered with \"%4\"")
                    .arg(mostWaitingPerPeer)
                    .arg(peer.name)
                    .arg(frame.sequence)
                    .arg(uecpResponseName(UecpResponse::BufferOverflow)));
    return false;
}

UecpResponse UecpGateway::apply(Peer &peer, const UecpFrame &frame, const UecpElement &element,
                                const std::vector<UecpPort *> &ports, std::vector<Wait> &waits)
{
    if (const auto *mode = std::get_if<uecp::CommunicationMode>(&element)) {
        peer.mode = mode->mode;
        return UecpResponse::Ok;
    }
    if (std::holds_alternative<uecp::Acknowledgement>(element))
        return UecpResponse::Ok;
    if (const auto *onOff = std::get_if<uecp::ClockTimeOnOff>(&element)) {
        for (UecpPort *port : ports)
            port->setClockTimeOn(onOff->on);
        return UecpResponse::Ok;
    }
    if (const auto *clock = std::get_if<uecp::RealTimeClock>(&element)) {
        const QDateTime stationNow = clockInstant(*clock);
        if (!stationNow.isValid())
            return UecpResponse::ParameterOutOfRange;
        const QDateTime machineNow = m_setup.clock();
        for (UecpPort *port : ports)
            port->setStationClock(stationNow, machineNow);
        return UecpResponse::Ok;
    }
    const ElementCommands commands = commandsFor(element, m_setup.modelIndex, m_setup.standardTime);
    if (const auto *refused = std::get_if<ElementRefused>(&commands)) {
        const quint8 code = elementCode(element);
        if (m_elementsSaid.insert(code).second)
            m_setup.note(QStringLiteral("element %1 refused with \"%2\": %3 (said once)")
                             .arg(hexCode(code), uecpResponseName(refused->code), refused->why));
        return refused->code;
    }
    if (const auto *request = std::get_if<uecp::Request>(&element)) {
        answerRequest(peer, frame, *request, ports);
        return UecpResponse::Ok;
    }
    const auto *radiotext = std::get_if<uecp::Radiotext>(&element);
    for (const FieldCommand &command : std::get<std::vector<FieldCommand>>(commands)) {
        for (UecpPort *port : ports) {
            UecpPort::Generation generation = 0;
            if (radiotext && command.field == EncoderField::Radiotext) {
                generation = port->setRadiotext(command, radiotext->buffer == uecp::RadiotextBuffer::Append,
                                                radiotext->transmissions, radiotextShown(*radiotext).size());
            } else {
                generation = port->set(command);
            }
            waits.push_back({port, command.field, generation});
        }
    }
    return UecpResponse::Ok;
}

// Answered in every mode: a station that asks as it connects waits for the answer.
void UecpGateway::answerRequest(Peer &peer, const UecpFrame &frame, const uecp::Request &request,
                                const std::vector<UecpPort *> &ports)
{
    for (UecpPort *port : ports) {
        UecpPortState state;
        state.record = loadSentRecord(sentRecordPlace(port->recordFolder(), port->device())).record;
        state.clockTimeOn = port->clockTimeOn();
        state.stationNow = port->stationClock(m_setup.clock());
        state.communicationMode = peer.mode;
        const auto answer = koltar::answerRequest(request, state);
        const UecpAddress address = port->address().value_or(frame.address);
        if (const auto *bytes = std::get_if<QByteArray>(&answer)) {
            peer.answer(uecpFrameBytes({address, frame.sequence, *bytes}));
            continue;
        }
        const UecpResponse code = std::get<UecpResponse>(answer);
        peer.answer(uecpFrameBytes(
            {address, frame.sequence, elementBytes(uecp::Acknowledgement {code, frame.sequence})}));
    }
}

void UecpGateway::acknowledge(const Peer &peer, UecpAddress address, quint8 sequence, UecpResponse code)
{
    if (peer.mode == uecp::CommunicationModeKind::Unidirectional)
        return;
    peer.answer(uecpFrameBytes({address, sequence, elementBytes(uecp::Acknowledgement {code, sequence})}));
}

void UecpGateway::portCycleEnded(UecpPort *port, bool sent)
{
    for (auto waiting = m_waiting.begin(); waiting != m_waiting.end();) {
        bool failedHere = false;
        std::erase_if(waiting->left, [&](const Wait &wait) {
            if (wait.port != port)
                return false;
            if (wait.port->hasLeft(wait.field, wait.generation))
                return true;
            failedHere = failedHere || !sent;
            return !sent;
        });
        const auto peer = m_peers.find(waiting->peer);
        if (failedHere && peer != m_peers.end())
            saidDown(*port, waiting->sequence, peer->second.name);
        if (failedHere && waiting->code == UecpResponse::Ok)
            waiting->code = UecpResponse::MessageNotReceived;
        if (!waiting->left.empty()) {
            ++waiting;
            continue;
        }
        if (peer != m_peers.end()) {
            --peer->second.waiting;
            acknowledge(peer->second, waiting->address, waiting->sequence, waiting->code);
        }
        waiting = m_waiting.erase(waiting);
    }
}

void UecpGateway::minuteBegan()
{
    const QDateTime now = m_setup.clock();
    for (const auto &port : m_ports)
        port->minuteBegan(now);
}

void UecpGateway::stop()
{
    m_waiting.clear();
    for (auto &[id, peer] : m_peers)
        peer.waiting = 0;
    for (const auto &port : m_ports)
        port->stop();
    if (isIdle())
        emit idle();
}

bool UecpGateway::isIdle() const
{
    return std::all_of(m_ports.begin(), m_ports.end(), [](const auto &port) { return port->isIdle(); });
}

// Once a minute a port, with how many frames were answered so meanwhile: a flood while a port
// is down is not a flood in the log.
void UecpGateway::saidDown(const UecpPort &port, quint8 sequence, const QString &peer)
{
    refusedOnce(QStringLiteral("down ") + port.device(),
                QStringLiteral("%1 is down: frame %2 from %3 answered with \"%4\"; its values go when the port is "
                               "back")
                    .arg(withControlsShown(port.device()))
                    .arg(sequence)
                    .arg(peer, uecpResponseName(UecpResponse::MessageNotReceived)));
}

void UecpGateway::refusedOnce(const QString &kind, const QString &line)
{
    if (const auto said = m_notes.pass(kind, line, std::chrono::steady_clock::now()))
        m_setup.note(*said);
}

} // namespace koltar
#include "moc_uecp_gateway.cpp"
