#pragma once

// The client's side of a Telnet connection to a device server that sets its serial port as
// RFC 2217 lays down: 9600 baud, 8 data bits, no parity, 1 stop bit, no flow control. It only
// turns bytes into bytes, so that every answer a server may give is tried without one: the
// connection hands it what the server sent and sends what it gives back.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <array>

namespace koltar {

class TelnetComPort
{
public:
    enum class State {
        Negotiating,
        Ready,   // the port is set as asked: data may go
        Refused, // the server would not set it so
    };

    // What to send first: the options asked for.
    QByteArray start();
    // What the server sent, in pieces of any size; returns what to send back.
    QByteArray receive(QByteArrayView bytes);

    State state() const { return m_state; }
    // Why the server refused: "baud rate: asked 9600, answered 115200".
    QString refusal() const { return m_refusal; }
    // The last of the data the server sent, Telnet's commands left out: ser2net tells so
    // why it closes a connection ("Port already in use").
    const QByteArray &data() const { return m_data; }

    // Bytes for the remote port as they must travel: 255 doubled, and a carriage return
    // followed by a zero byte when the server did not take binary data.
    QByteArray escaped(const QByteArray &data) const;

private:
    enum class Side { No, Asked, Yes };
    enum class Parse { Data, Command, Option, Subnegotiation, SubnegotiationCommand };

    void command(quint8 verb, quint8 option, QByteArray &reply);
    void subnegotiation(QByteArray &reply);
    void settle(QByteArray &reply);
    void refuse(const QString &why);

    State m_state = State::Negotiating;
    QString m_refusal;
    QByteArray m_data;
    Parse m_parse = Parse::Data;
    quint8 m_verb = 0;
    QByteArray m_sub;
    std::array<Side, 256> m_ours {};   // options on our side
    std::array<bool, 256> m_theirs {}; // options on the server's side
    bool m_settingsSent = false;
    unsigned m_settingsAnswered = 0; // one bit a setting
};

} // namespace koltar
