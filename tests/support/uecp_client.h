#pragma once

// A playout system's end of a UECP link, for tests of the program that takes it: it writes the
// bytes a test laid out, as one write on a TCP connection, as one datagram, or on a serial line
// (a pseudo-terminal whose other end the program opens), and reads the frames that come back
// with a reader of its own, written from the frame's definition, apart from the program's.
// Every wait has a deadline.

#include "support/pseudo_terminal.h"
#include "support/uecp_test_frames.h"

#include <QByteArray>
#include <QTcpSocket>
#include <QUdpSocket>
#include <chrono>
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
