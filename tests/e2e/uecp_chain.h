#pragma once

// A station's UECP link through the gateway to two virtual encoders at two addresses, site 1
// encoder 1 (A) and site 1 encoder 2 (B), over TCP, UDP and a serial line at once; and what
// the station's end does with it: frames written from their definition, acknowledgements
// matched to their sequence counters.

#include "support/uecp_client.h"
#include "support/uecp_test_frames.h"
#include "uecp_sites.h"

#include <QJsonArray>
#include <gtest/gtest.h>

enum class Link { Tcp, Udp, Serial };

inline const char *linkName(Link link)
{
    switch (link) {
    case Link::Tcp:
        return "TCP";
    case Link::Udp:
        return "UDP";
    case Link::Serial:
        return "SerialLine";
    }
    return "";
}

inline void PrintTo(Link link, std::ostream *out)
{
    *out << linkName(link);
}

inline QByteArray joined(std::initializer_list<QByteArray> elements)
{
    QByteArray message;
    for (const QByteArray &element : elements)
        message += element;
    return message;
}

class UecpChain : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(siteA.running()) << siteA.errors().constData();
        ASSERT_TRUE(siteB.running()) << siteB.errors().constData();
    }

    void TearDown() override
    {
        // A sanitizer's report or a crash ends the gateway with another status.
        if (gateway.running()) {
            EXPECT_EQ(gateway.stop(), 0) << gateway.log().constData();
        }
    }

    QStringList gatewayArguments(const QStringList &more = {}) const
    {
        return QStringList {"--port", siteA.link(), "--port", siteB.link(), "uecp",
                            "--address", "1.1=" + siteA.link(), "--address", "1.2=" + siteB.link(),
                            "--tcp", QStringLiteral("127.0.0.1:%1").arg(tcpPort),
                            "--udp", QStringLiteral("127.0.0.1:%1").arg(udpPort),
                            "--serial", playoutLine.slavePath()} +
               more;
    }

    bool startGateway(const QStringList &more = {}) { return gateway.start(gatewayArguments(more)); }

    std::unique_ptr<UecpClient> station(Link link)
    {
        switch (link) {
        case Link::Tcp:
            return uecpOverTcp(tcpPort);
        case Link::Udp:
            return uecpOverUdp(udpPort);
        case Link::Serial:
            return uecpOverSerial(playoutLine);
        }
        return nullptr;
    }

    // Sends `message` in one frame and returns its acknowledgement code (see Answers::ackCode).
    static int askAcknowledged(UecpClient &client, Answers &answers, uecptest::Header header, const QByteArray &message)
    {
        if (!client.send(uecptest::frame(header, message)))
            return -3;
        return answers.ackCode(header.sequence);
    }

    // The gateway started, and a station on `link` that asked it to answer every frame (in a
    // frame with sequence counter 1); false when either failed.
    bool startAnswered(Link link, const QStringList &more = {}) { return startGateway(more) && connectAnswered(link); }

    // A station on `link` of the gateway running that asked it to answer every frame.
    bool connectAnswered(Link link)
    {
        if (!(playout = station(link)))
            return false;
        answers = std::make_unique<Answers>(*playout);
        return ask({0, 0, 1}, uecptest::communicationModeElement(spontaneousAnswers)) == ackOk;
    }

    // Sends `message` in one frame from that station and returns its acknowledgement code.
    int ask(uecptest::Header header, const QByteArray &message)
    {
        return askAcknowledged(*playout, *answers, header, message);
    }

    QTemporaryDir folder;
    SiteEncoder siteA {folder.path(), "a"};
    SiteEncoder siteB {folder.path(), "b"};
    PseudoTerminal playoutLine;
    quint16 tcpPort = freeTcpPort();
    quint16 udpPort = freeUdpPort();
    Gateway gateway {folder.path()};
    std::unique_ptr<UecpClient> playout;
    std::unique_ptr<Answers> answers;
};

// The same over each of TCP, UDP and the serial line.
class UecpChainOnLink : public UecpChain, public ::testing::WithParamInterface<Link>
{
};

// The encoder's station holds `text` as its radiotext (`field` "rt") or as its PS ("ps", eight
// bytes or fewer, spaces at its end not told apart from none).
inline std::function<bool(const QJsonObject &)> holdsText(const char *field, const QByteArray &text)
{
    const bool ps = QByteArrayView(field) == "ps";
    return [field, text, ps](const QJsonObject &state) {
        const QString held = state[QLatin1StringView(field)].toObject()["text"].toString();
        return ps ? held.leftJustified(8) == QString::fromLatin1(text).leftJustified(8) : held == QString::fromLatin1(text);
    };
}

// Whether the encoder received a command whose text holds `text`.
inline bool receivedText(const SiteEncoder &encoder, const QByteArray &text)
{
    const QStringList lines = encoder.received();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const QString &line) { return line.contains(QString::fromLatin1(text)); });
}
