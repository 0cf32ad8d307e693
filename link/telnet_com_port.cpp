/*
 * Negotiates a remote port's settings over Telnet as a state machine that holds no socket. start()
 * offers two options; receive() then walks the server's bytes one at a time and collects the
 * replies. Option commands and setting answers both end in settle(), which sends the settings once
 * the COM port option is agreed and moves to Ready when they are confirmed. A differing answer or
 * a declined COM port option ends in Refused. Call start() before receive(): until then the COM
 * port option counts as declined, and a command for another option would refuse the port.
 */
#include "link/telnet_com_port.h"

#include <QStringBuilder>

namespace koltar {

namespace {

// Telnet (RFC 854, 856, 858) and its COM port option (RFC 2217).
constexpr quint8 Iac = 255, Dont = 254, Do = 253, Wont = 252, Will = 251, Sb = 250, Se = 240;
constexpr quint8 Binary = 0, SuppressGoAhead = 3, ComPort = 44;
// A server answers each setting with its code plus this.
constexpr quint8 AnswerOffset = 100;
// Longer subnegotiations than any RFC 2217 answer are cut: nothing in them is read.
constexpr qsizetype MaxSubnegotiation = 64;
// The server's data is kept only to tell why it closed the connection.
constexpr qsizetype MaxData = 256;

// One row of the settings table. Its position there is also its bit in m_settingsAnswered.
struct Setting {
    quint8 code;
    const char *name;
    quint32 asked;
    int width; // bytes of the value
    QString (*words)(quint32 value);
};

QString number(quint32 value)
{
    return QString::number(value);
}

QString parityWords(quint32 value)
{
    // The values count from 1, hence the index less one: 3 gives "even". A value outside the table
    // is shown as its number.
    static const char *const names[] = {"none", "odd", "even", "mark", "space"};
    return value >= 1 && value <= 5 ? QString::fromLatin1(names[value - 1]) : number(value);
}

QString stopBitsWords(quint32 value)
{
    return value == 3 ? QStringLiteral("1.5") : number(value);
}

QString flowControlWords(quint32 value)
{
    static const char *const names[] = {"none", "XON/XOFF", "hardware"};
    return value >= 1 && value <= 3 ? QString::fromLatin1(names[value - 1]) : number(value);
}

const Setting Settings[] = {
    {1, "baud rate", 9600, 4, number},
    {2, "data bits", 8, 1, number},
    {3, "parity", 1, 1, parityWords},
    {4, "stop bits", 1, 1, stopBitsWords},
    {5, "flow control", 1, 1, flowControlWords},
};
// Five rows give (1 << 5) - 1 = 31, so a new row is waited for without a change here.
constexpr unsigned AllAnswered = (1u << std::size(Settings)) - 1;

void append(QByteArray &bytes, std::initializer_list<quint8> values)
{
    for (const quint8 value : values)
        bytes.append(static_cast<char>(value));
}

// Options we take on our side, and those we let the server take on its side.
bool weTake(quint8 option)
{
    return option == Binary || option == ComPort || option == SuppressGoAhead;
}

// The COM port option is left out: a server offering to be the client of it is told Dont.
bool theyMayTake(quint8 option)
{
    return option == Binary || option == SuppressGoAhead;
}

} // namespace

QByteArray TelnetComPort::start()
{
    QByteArray first;
    for (const quint8 option : {Binary, ComPort}) {
        m_ours[option] = Side::Asked;
        append(first, {Iac, Will, option});
    }
    return first;
}

QByteArray TelnetComPort::receive(QByteArrayView bytes)
{
    QByteArray reply;
    for (const char c : bytes) {
        const auto byte = static_cast<quint8>(c);
        // The parse state outlives the call, so a command split between two pieces is resumed
        // where it stopped.
        switch (m_parse) {
        case Parse::Data:
            if (byte == Iac) {
                m_parse = Parse::Command;
            } else {
                m_data.append(c);
                if (m_data.size() > MaxData)
                    m_data.remove(0, m_data.size() - MaxData);
            }
            break;
        case Parse::Command:
            if (byte == Will || byte == Wont || byte == Do || byte == Dont) {
                m_verb = byte;
                m_parse = Parse::Option;
            } else if (byte == Sb) {
                m_sub.clear();
                m_parse = Parse::Subnegotiation;
            } else {
                m_parse = Parse::Data; // a doubled 255 in the data, or a command without an option
            }
            break;
        case Parse::Option:
            command(m_verb, byte, reply);
            m_parse = Parse::Data;
            break;
        case Parse::Subnegotiation:
            // A 255 may end the subnegotiation or be the first of a doubled one; the next byte
            // decides. Bytes past the limit are dropped, but the end is still looked for.
            if (byte == Iac)
                m_parse = Parse::SubnegotiationCommand;
            else if (m_sub.size() < MaxSubnegotiation)
                m_sub.append(c);
            break;
        case Parse::SubnegotiationCommand:
            if (byte == Se) {
                subnegotiation(reply);
                m_parse = Parse::Data;
            } else {
                if (byte == Iac && m_sub.size() < MaxSubnegotiation)
                    m_sub.append(c);
                m_parse = Parse::Subnegotiation;
            }
            break;
        }
    }
    return reply;
}

// Answers as RFC 854 asks, without loops: a request for the state an option is in already
// gets no answer.
void TelnetComPort::command(quint8 verb, quint8 option, QByteArray &reply)
{
    Side &ours = m_ours[option];
    bool &theirs = m_theirs[option];
    switch (verb) {
    case Do:
        if (!weTake(option)) {
            append(reply, {Iac, Wont, option});
        } else if (ours == Side::No) {
            ours = Side::Yes;
            append(reply, {Iac, Will, option});
        } else {
            // Either the server accepts our offer or repeats itself. Our Will has already gone
            // out, so another would only invite a loop.
            ours = Side::Yes;
        }
        break;
    case Dont:
        // Declining an offer still in the Asked state needs no reply; only an option in use is
        // confirmed as ended.
        if (ours == Side::Yes)
            append(reply, {Iac, Wont, option});
        ours = Side::No;
        break;
    case Will:
        if (!theyMayTake(option)) {
            append(reply, {Iac, Dont, option});
        } else if (!theirs) {
            theirs = true;
            append(reply, {Iac, Do, option});
        }
        break;
    case Wont:
        if (theirs)
            append(reply, {Iac, Dont, option});
        theirs = false;
        break;
    }
    settle(reply);
}

void TelnetComPort::subnegotiation(QByteArray &reply)
{
    // Answers that arrive before our settings were sent confirm nothing and are ignored.
    if (m_sub.size() < 2 || static_cast<quint8>(m_sub[0]) != ComPort || !m_settingsSent)
        return;
    const auto code = static_cast<quint8>(m_sub[1]);
    for (std::size_t i = 0; i < std::size(Settings); ++i) {
        const Setting &setting = Settings[i];
        // The length must fit exactly: 6 bytes for the baud rate, 3 for the others. A
        // subnegotiation cut at 64 bytes therefore never passes for an answer.
        if (code != setting.code + AnswerOffset || m_sub.size() != 2 + setting.width)
            continue;
        quint32 answered = 0;
        // Most significant byte first: 0, 0, 37, 128 gives 37 * 256 + 128 = 9600.
        for (int at = 0; at < setting.width; ++at)
            answered = answered << 8 | static_cast<quint8>(m_sub[2 + at]);
        if (answered != setting.asked) {
            // This holds after Ready too: a later answer with another value turns the state to
            // Refused.
            refuse(QString::fromLatin1(setting.name) % QStringLiteral(": asked ") % setting.words(setting.asked) %
                   QStringLiteral(", answered ") % setting.words(answered));
            return;
        }
        m_settingsAnswered |= 1u << i;
    }
    settle(reply);
}

// Sends the settings once the server takes the option, and tells when all is agreed.
void TelnetComPort::settle(QByteArray &reply)
{
    // Ready and Refused are left alone here, so a refusal just recorded is not overwritten.
    if (m_state != State::Negotiating)
        return;
    if (m_ours[ComPort] == Side::No) {
        refuse(QStringLiteral("it does not set ports (no RFC 2217)"));
        return;
    }
    if (m_ours[ComPort] == Side::Yes && !m_settingsSent) {
        for (const Setting &setting : Settings) {
            append(reply, {Iac, Sb, ComPort, setting.code});
            // The value goes out high byte first, with a 255 in it doubled so that it is not read
            // as a command. For 9600 the whole message is 255 250 44 1 0 0 37 128 255 240.
            for (int at = setting.width - 1; at >= 0; --at) {
                const auto byte = static_cast<quint8>(setting.asked >> (8 * at));
                append(reply, {byte});
                if (byte == Iac)
                    append(reply, {Iac});
            }
            append(reply, {Iac, Se});
        }
        m_settingsSent = true;
    }
    // Binary must be settled but need not be granted: escaped() depends on the outcome, and pads
    // carriage returns if it was declined.
    if (m_settingsAnswered == AllAnswered && m_ours[Binary] != Side::Asked)
        m_state = State::Ready;
}

void TelnetComPort::refuse(const QString &why)
{
    m_state = State::Refused;
    m_refusal = why;
}

QByteArray TelnetComPort::escaped(const QByteArray &data) const
{
    const bool binary = m_ours[Binary] == Side::Yes;
    QByteArray bytes;
    // Room for some doubling; more than one extra byte in eight merely makes the array grow.
    bytes.reserve(data.size() + data.size() / 8);
    for (const char c : data) {
        bytes.append(c);
        if (static_cast<quint8>(c) == Iac)
            bytes.append(c);
        else if (c == '\r' && !binary)
            bytes.append('\0');
    }
    return bytes;
}

} // namespace koltar
