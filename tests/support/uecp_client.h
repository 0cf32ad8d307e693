#pragma once

// A playout system's end of a UECP link, for tests of the program that takes it: it writes the
// bytes a test laid out, as one write on a TCP connection, as one datagram, or on a serial line
// (a pseudo-terminal whose other end the program opens), and reads the frames that come back
// with a reader of its own, written from the frame's definition, apart from the program's.
// Every wait has a deadline.

#include "support/pseudo_terminal.h"
#include "support/uecp_test_frames.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <chrono>
#include <map>
#include <memory>
#include <optional>

class UecpClient
{
public:
    virtual ~UecpClient() = default;

    // Writes `bytes` as they are; false when they could not all leave in time.
    virtual bool send(const QByteArray &bytes) = 0;

    // The next whole, sound frame that came back within `deadline`; nullopt when none came.
    std::optional<uecptest::ReadFrame> nextAnswer(std::chrono::milliseconds deadline = std::chrono::seconds(10));

    // Every byte that came back so far, frames or not.
    QByteArray receivedBytes() const { return m_received; }

protected:
    // What came since the last call, waiting up to `deadline` for something; empty when nothing.
    virtual QByteArray readMore(std::chrono::milliseconds deadline) = 0;

private:
    QByteArray m_received;
    std::size_t m_answersTaken = 0;
};

// A TCP client of the program's server on loopback, connected within `deadline`; nullptr when
// it did not accept.
std::unique_ptr<UecpClient> uecpOverTcp(quint16 port, std::chrono::milliseconds deadline = std::chrono::seconds(10));

// Datagrams to the program's port on loopback, from a port of the client's own that answers
// come back to.
std::unique_ptr<UecpClient> uecpOverUdp(quint16 port);

// The playout system's end of a serial line; the program opens `line.slavePath()`.
std::unique_ptr<UecpClient> uecpOverSerial(PseudoTerminal &line);

// The communication modes a station sets: answers to nothing, or to every frame.
constexpr quint8 uniDirectional = 0;
constexpr quint8 spontaneousAnswers = 2;

// Acknowledgement codes as encoders send them.
constexpr int ackOk = 0;
constexpr int ackCrcError = 1;
constexpr int ackUnknownMessage = 3;
constexpr int ackFieldLengthError = 8;
constexpr int ackBadStuffing = 12;

// The frames that came back, by sequence counter: answers may come in any order.
class Answers
{
public:
    explicit Answers(UecpClient &client) : m_client(client) {}

    // The message of the answer carrying `sequence`; nullopt when none came in time.
    std::optional<QByteArray> to(quint8 sequence, std::chrono::milliseconds deadline = std::chrono::seconds(20))
    {
        const QDeadlineTimer timer(deadline);
        while (!m_bySequence.contains(sequence)) {
            const std::optional<uecptest::ReadFrame> answer =
                m_client.nextAnswer(std::chrono::milliseconds(std::max<qint64>(0, timer.remainingTime())));
            if (!answer)
                return std::nullopt;
            m_bySequence[answer->header.sequence].push_back(answer->message);
        }
        std::vector<QByteArray> &waiting = m_bySequence[sequence];
        const QByteArray message = waiting.front();
        waiting.erase(waiting.begin());
        if (waiting.empty())
            m_bySequence.erase(sequence);
        return message;
    }

    // The acknowledgement code of the frame sent with `sequence`: -1 when no acknowledgement came
    // for it, -2 when a negative one does not carry the same counter.
    int ackCode(quint8 sequence, std::chrono::milliseconds deadline = std::chrono::seconds(20))
    {
        const std::optional<QByteArray> message = to(sequence, deadline);
        if (!message || message->size() < 2 || quint8(message->at(0)) != 0x18)
            return -1;
        const int code = quint8(message->at(1));
        if (code != ackOk && (message->size() < 3 || quint8(message->at(2)) != sequence))
            return -2;
        return code;
    }

private:
    UecpClient &m_client;
    std::map<quint8, std::vector<QByteArray>> m_bySequence;
};
