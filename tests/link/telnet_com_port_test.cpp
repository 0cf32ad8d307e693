// The Telnet side of a remote port, against what servers answer, byte by byte.

#include "link/telnet_com_port.h"
#include "support/case_name.h"

#include <gtest/gtest.h>

using namespace koltar;

namespace {

// Telnet's bytes, spelt out so that each case reads as the exchange on the wire (ECHO is
// <termios.h>'s).
constexpr char IAC = '\xff', DONT = '\xfe', DO = '\xfd', WONT = '\xfc', WILL = '\xfb', SB = '\xfa', SE = '\xf0';
constexpr char BINARY = 0, ECHO_OPTION = 1, SGA = 3, COM = 44;

QByteArray bytes(std::initializer_list<char> values)
{
    return QByteArray(values.begin(), static_cast<qsizetype>(values.size()));
}

// What ser2net sends as a connection opens.
const QByteArray serverGreeting = bytes({IAC, WILL, SGA, IAC, DO, SGA, IAC, WILL, ECHO_OPTION, IAC, DONT, ECHO_OPTION,
                                         IAC, DO, BINARY, IAC, WILL, BINARY, IAC, DO, COM});

const QByteArray settingsAsked = bytes({IAC, SB, COM, 1, 0, 0, 0x25, char(0x80), IAC, SE, // 9600 baud
                                        IAC, SB, COM, 2, 8, IAC, SE,                     // 8 data bits
                                        IAC, SB, COM, 3, 1, IAC, SE,                     // no parity
                                        IAC, SB, COM, 4, 1, IAC, SE,                     // 1 stop bit
                                        IAC, SB, COM, 5, 1, IAC, SE});                   // no flow control

QByteArray answer(char code, QByteArray value)
{
    return bytes({IAC, SB, COM, char(code + 100)}) + value + bytes({IAC, SE});
}

const QByteArray settingsAgreed = answer(1, bytes({0, 0, 0x25, char(0x80)})) + answer(2, bytes({8})) +
                                  answer(3, bytes({1})) + answer(4, bytes({1})) + answer(5, bytes({1}));

TEST(TelnetComPort, AsksForBinaryDataAndThePortOptionFirst)
{
    TelnetComPort telnet;
    EXPECT_EQ(telnet.start(), bytes({IAC, WILL, BINARY, IAC, WILL, COM}));
    EXPECT_EQ(telnet.state(), TelnetComPort::State::Negotiating);
}

TEST(TelnetComPort, AnswersTheServersOptionsThenSetsThePortAndIsReadyOnceEverySettingIsConfirmed)
{
    TelnetComPort telnet;
    telnet.start();
    // Go-ahead suppressed both ways and binary from the server are taken, echo refused; the
    // server's DO for what we asked already is its agreement and gets no answer.
    EXPECT_EQ(telnet.receive(serverGreeting),
              bytes({IAC, DO, SGA, IAC, WILL, SGA, IAC, DONT, ECHO_OPTION, IAC, DO, BINARY}) + settingsAsked);
    EXPECT_EQ(telnet.state(), TelnetComPort::State::Negotiating);
    // Notifications of the line's state come and are of no concern.
    EXPECT_EQ(telnet.receive(answer(7, bytes({0}))), QByteArray());
    const QByteArray allButLast = settingsAgreed.chopped(1);
    EXPECT_EQ(telnet.receive(allButLast), QByteArray());
    EXPECT_EQ(telnet.state(), TelnetComPort::State::Negotiating) << "ready before the last answer ended";
    telnet.receive(settingsAgreed.right(1));
    EXPECT_EQ(telnet.state(), TelnetComPort::State::Ready);
}

TEST(TelnetComPort, TakesTheExchangeInPiecesOfAnySize)
{
    TelnetComPort telnet;
    telnet.start();
    QByteArray replies;
    const QByteArray server = serverGreeting + settingsAgreed;
    for (const char byte : server)
        replies += telnet.receive(QByteArray(1, byte));
    EXPECT_EQ(replies, bytes({IAC, DO, SGA, IAC, WILL, SGA, IAC, DONT, ECHO_OPTION, IAC, DO, BINARY}) + settingsAsked);
    EXPECT_EQ(telnet.state(), TelnetComPort::State::Ready);
}

TEST(TelnetComPort, NeitherLoopsOnRepeatedRequestsNorTakesUnknownOptions)
{
    TelnetComPort telnet;
    telnet.start();
    telnet.receive(serverGreeting);
    EXPECT_EQ(telnet.receive(bytes({IAC, DO, BINARY, IAC, WILL, SGA})), QByteArray()) << "already in that state";
    EXPECT_EQ(telnet.receive(bytes({IAC, DO, 24, IAC, WILL, 31})), bytes({IAC, WONT, 24, IAC, DONT, 31}));
    // Data and doubled 255s from the encoder's side are read past, and kept apart.
    EXPECT_EQ(telnet.receive(bytes({'o', 'k', IAC, IAC, '\r', '\n'})), QByteArray());
    EXPECT_EQ(telnet.data(), bytes({'o', 'k', '\r', '\n'}));
    telnet.receive(settingsAgreed);
    EXPECT_EQ(telnet.state(), TelnetComPort::State::Ready);
}

struct RefusalCase {
    const char *name;
    QByteArray answers;
    const char *why;
};

void PrintTo(const RefusalCase &c, std::ostream *os) { *os << c.name; }

class TelnetRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(TelnetRefusals, NameTheSettingAskedAndTheAnswer)
{
    const RefusalCase &c = GetParam();
    TelnetComPort telnet;
    telnet.start();
    telnet.receive(serverGreeting);
    telnet.receive(c.answers);
    EXPECT_EQ(telnet.state(), TelnetComPort::State::Refused);
    EXPECT_EQ(telnet.refusal(), c.why);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TelnetRefusals,
    ::testing::Values(
        RefusalCase {"baud", answer(1, bytes({0, 1, char(0xc2), 0})), "baud rate: asked 9600, answered 115200"},
        // 65535 travels as 0 0 255 255, each 255 doubled.
        RefusalCase {"baud with doubled 255s", answer(1, bytes({0, 0, IAC, IAC, IAC, IAC})),
                     "baud rate: asked 9600, answered 65535"},
        RefusalCase {"data bits", settingsAgreed.left(10) + answer(2, bytes({7})), "data bits: asked 8, answered 7"},
        RefusalCase {"parity", answer(3, bytes({3})), "parity: asked none, answered even"},
        RefusalCase {"stop bits", answer(4, bytes({3})), "stop bits: asked 1, answered 1.5"},
        RefusalCase {"flow control", answer(5, bytes({3})), "flow control: asked none, answered hardware"},
        RefusalCase {"no port option", bytes({IAC, WONT, COM, IAC, DONT, COM}), "it does not set ports (no RFC 2217)"}),
    caseName);

TEST(TelnetComPort, RefusesAtOnceWhenTheServerWillNotTakeThePortOption)
{
    TelnetComPort telnet;
    telnet.start();
    telnet.receive(bytes({IAC, DONT, COM}));
    EXPECT_EQ(telnet.state(), TelnetComPort::State::Refused);
}

TEST(TelnetComPort, Doubles255AndMarksACarriageReturnOnlyOutsideBinaryMode)
{
    const QByteArray data = bytes({'R', 'T', 'A', IAC, 'B', '\r'});
    TelnetComPort binary;
    binary.start();
    binary.receive(serverGreeting + settingsAgreed);
    EXPECT_EQ(binary.escaped(data), bytes({'R', 'T', 'A', IAC, IAC, 'B', '\r'}));

    TelnetComPort text;
    text.start();
    text.receive(bytes({IAC, DONT, BINARY, IAC, DO, COM}) + settingsAgreed);
    ASSERT_EQ(text.state(), TelnetComPort::State::Ready) << "binary data is wished for, not needed";
    EXPECT_EQ(text.escaped(data), bytes({'R', 'T', 'A', IAC, IAC, 'B', '\r', '\0'}));
}

} // namespace
