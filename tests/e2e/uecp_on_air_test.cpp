// What a station's playout system asks over UECP is what a receiver hears: each of TCP, UDP
// and the serial line sets two encoders at two addresses, every frame is acknowledged with its
// sequence counter, and the monitor reads each encoder's own station back from its groups.

#include "uecp_chain.h"

using namespace std::chrono_literals;
using uecptest::Header;

namespace {

// What the station asks of one encoder.
struct Asked {
    Header header;
    quint16 pi;
    QByteArray ps; // eight bytes
    QByteArray radiotext;
    quint8 programmeType;
    bool announcement;
    bool programme;
    QByteArray frequencyCodes; // method A: 87.5 MHz + code x 0.1 MHz
    QString frequenciesShown;
};

QByteArray afList(const QByteArray &codes)
{
    return char(224 + codes.size()) + codes;
}

QByteArray askedMessage(const Asked &asked)
{
    return joined({uecptest::piElement(asked.pi), uecptest::psElement(asked.ps),
                   uecptest::radiotextElement(asked.radiotext + '\r'), uecptest::programmeTypeElement(asked.programmeType),
                   uecptest::trafficElement(asked.announcement, asked.programme),
                   uecptest::afElement(afList(asked.frequencyCodes))});
}

// The encoder holds every field asked: the readiness to read the air, not the check.
bool holdsAll(const QJsonObject &state, const Asked &asked)
{
    QStringList frequencies;
    for (const QJsonValue mhz : state["af"].toObject()["mhz"].toArray())
        frequencies << mhz.toString();
    return state["pi"].toString() == QStringLiteral("%1").arg(asked.pi, 4, 16, QLatin1Char('0')).toUpper() &&
           holdsText("ps", asked.ps)(state) && holdsText("rt", asked.radiotext)(state) &&
           state["pty"].toObject()["code"].toInt() == asked.programmeType &&
           state["ta"].toBool() == asked.announcement && state["tp"].toBool() == asked.programme &&
           frequencies.join(' ') == asked.frequenciesShown;
}

void expectOnAir(const SiteEncoder &encoder, const Asked &asked)
{
    const OnAir onAir = encoder.onAir();
    const std::string shown = onAir.shown.toStdString();
    EXPECT_EQ(onAir.field("PI"), QStringLiteral("%1").arg(asked.pi, 4, 16, QLatin1Char('0')).toUpper()) << shown;
    EXPECT_EQ(onAir.field("PS"), '"' + QString::fromLatin1(asked.ps) + '"') << shown;
    EXPECT_EQ(onAir.field("RT"), '"' + QString::fromLatin1(asked.radiotext) + '"') << shown;
    EXPECT_EQ(onAir.field("PTY"), QString::number(asked.programmeType)) << shown;
    EXPECT_EQ(onAir.field("TA"), asked.announcement ? "on" : "off") << shown;
    EXPECT_EQ(onAir.field("TP"), asked.programme ? "on" : "off") << shown;
    EXPECT_EQ(onAir.field("AF"), asked.frequenciesShown) << shown;
}

const Asked atSiteA {{1, 1, 21}, 0xC0DE, "SITE  A ", "Morning news at site A", 1, true, true,
                     QByteArray("\x6E\x88\x28", 3), "98.5 101.1 91.5"};
const Asked atSiteB {{1, 2, 22}, 0xC1DF, "B-SITE  ", "Evening music at site B", 10, false, true,
                     QByteArray("\x05", 1), "88.0"};

TEST_P(UecpChainOnLink, WhatTheStationAsksIsOnAirAtEachAddress)
{
    ASSERT_TRUE(startAnswered(GetParam())) << gateway.log().constData();
    for (const Asked &asked : {atSiteA, atSiteB})
        EXPECT_EQ(ask(asked.header, askedMessage(asked)), ackOk)
            << "site " << asked.header.site << "." << asked.header.encoder << ": " << gateway.log().constData();

    EXPECT_TRUE(siteA.waitForState([](const QJsonObject &state) { return holdsAll(state, atSiteA); }));
    EXPECT_TRUE(siteB.waitForState([](const QJsonObject &state) { return holdsAll(state, atSiteB); }));
    expectOnAir(siteA, atSiteA);
    expectOnAir(siteB, atSiteB);
    EXPECT_FALSE(receivedText(siteB, atSiteA.radiotext)) << "a frame for 1.1 reached 1.2";
    EXPECT_FALSE(receivedText(siteA, atSiteB.radiotext)) << "a frame for 1.2 reached 1.1";
}

// Every test of UecpChainOnLink in the program, this file's and others'.
INSTANTIATE_TEST_SUITE_P(Uecp, UecpChainOnLink, ::testing::Values(Link::Tcp, Link::Udp, Link::Serial),
                         [](const ::testing::TestParamInfo<Link> &info) { return linkName(info.param); });

// A frame goes to every encoder its address names and to no other: 0 for the site or the
// encoder stands for all of them.
TEST_F(UecpChain, AFrameReachesTheEncodersItsAddressNames)
{
    struct Case {
        const char *name;
        int site;
        int encoder;
        bool reachesA;
        bool reachesB;
    };
    const Case cases[] = {
        {"site 1 encoder 1", 1, 1, true, false},
        {"site 1 encoder 2", 1, 2, false, true},
        {"every encoder of site 1", 1, 0, true, true},
        {"every site and encoder", 0, 0, true, true},
        {"encoder 1 of every site", 0, 1, true, false},
        {"another site", 2, 1, false, false},
        {"another encoder", 1, 3, false, false},
    };
    ASSERT_TRUE(startAnswered(Link::Tcp)) << gateway.log().constData();

    quint8 sequence = 2;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray text = QByteArray("Sent to ") + c.name;
        const quint8 asked = sequence++;
        ASSERT_TRUE(playout->send(uecptest::frame({c.site, c.encoder, asked}, uecptest::radiotextElement(text + '\r'))));
        if (c.reachesA || c.reachesB) {
            EXPECT_EQ(answers->ackCode(asked), ackOk) << gateway.log().constData();
        }
        // A frame for both behind it: once both hold it, whatever the first did has arrived.
        const QByteArray mark = QByteArray("MARK ") + char('0' + sequence % 10) + "  ";
        EXPECT_EQ(ask({0, 0, sequence++}, uecptest::psElement(mark)), ackOk);
        ASSERT_TRUE(siteA.waitForState(holdsText("ps", mark)));
        ASSERT_TRUE(siteB.waitForState(holdsText("ps", mark)));
        EXPECT_EQ(receivedText(siteA, text), c.reachesA) << siteA.received().join('|').toStdString();
        EXPECT_EQ(receivedText(siteB, text), c.reachesB) << siteB.received().join('|').toStdString();
    }
}

// The station's texts are RDS character set bytes already: they reach the encoder byte for byte
// and receivers read them as sent; a control byte, which would end the encoder's command, goes
// as a space.
TEST_F(UecpChain, TextsGoOnAirAsTheStationsBytes)
{
    struct Case {
        const char *name;
        QByteArray radiotext; // as the station sends it, end mark included
        QByteArray onTheLine;
        QString onAir;
    };
    const Case cases[] = {
        {"a letter of the RDS set beyond ASCII", "Beyonc\x82 - Halo\r", "Beyonc\x82 - Halo", "\"Beyonc\u00e9 - Halo\""},
        {"a line feed inside", "Two\nlines\r", "Two lines", "\"Two lines\""},
        {"a stuffed byte, no end mark, 64 bytes", QByteArray(63, 'x') + '\xFE', QByteArray(63, 'x') + '\xFE', {}},
    };
    ASSERT_TRUE(startAnswered(Link::Tcp)) << gateway.log().constData();
    quint8 sequence = 2;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ask({1, 1, sequence++}, uecptest::radiotextElement(c.radiotext)), ackOk) << gateway.log().constData();
        const QString hex = QString::fromLatin1(c.onTheLine.toHex(' ').toUpper());
        EXPECT_TRUE(siteA.waitForState([&](const QJsonObject &state) { return state["rt"].toObject()["hex"].toString() == hex; }))
            << "on the line " << siteA.state()["rt"].toObject()["hex"].toString().toStdString();
        if (!c.onAir.isEmpty()) {
            EXPECT_EQ(siteA.onAir().field("RT"), c.onAir);
        }
    }
}

} // namespace
