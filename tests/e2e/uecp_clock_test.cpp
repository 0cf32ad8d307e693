// The station's clock, as its real-time clock element sets it (UTC and the local offset), goes
// on air in group 4A at the start of each minute, kept from the station's time and not the
// machine's: as the local time with a zero offset, as the panel sends it, or with
// --standard-time as UTC with the offset. Waits for a minute to begin: up to a minute.

#include "uecp_chain.h"

#include <QDir>

using namespace std::chrono_literals;

namespace {

struct ClockForm {
    const char *name;
    QStringList options;
    // The minute on air when the station's clock reads `utc` with an offset of `halfHours`.
    std::function<ClockOnAir(const QDateTime &utc, int halfHours)> onAir;
};

qsizetype clockTimesReceived(const SiteEncoder &encoder)
{
    const QStringList lines = encoder.received();
    return std::count_if(lines.begin(), lines.end(), [](const QString &line) { return line.startsWith("TI"); });
}

class UecpClock : public UecpChain
{
};

TEST_F(UecpClock, TheStationsClockIsOnAirFromEachMinute)
{
    const ClockForm forms[] = {
        {"local time", {},
         [](const QDateTime &utc, int halfHours) {
             const QDateTime local = utc.addSecs(halfHours * 1800);
             return ClockOnAir {local.date(), local.time().hour(), local.time().minute(), 0};
         }},
        {"standard time", {"--standard-time"},
         [](const QDateTime &utc, int halfHours) {
             return ClockOnAir {utc.date(), utc.time().hour(), utc.time().minute(), halfHours};
         }},
    };
    // Each form on its own gateway and encoder, both waiting for the same minute.
    SiteEncoder *sites[] = {&siteA, &siteB};
    std::vector<std::unique_ptr<Gateway>> gateways;
    std::vector<std::unique_ptr<UecpClient>> stations;
    for (std::size_t i = 0; i < std::size(forms); ++i) {
        const QString place = folder.filePath(QStringLiteral("gateway-%1").arg(i));
        QDir().mkpath(place);
        const quint16 port = freeTcpPort();
        gateways.push_back(std::make_unique<Gateway>(place));
        ASSERT_TRUE(gateways.back()->start(QStringList {"--port", sites[i]->link(), "uecp", "--tcp",
                                                        QStringLiteral("127.0.0.1:%1").arg(port)} +
                                           forms[i].options))
            << gateways.back()->log().constData();
        stations.push_back(uecpOverTcp(port));
        ASSERT_TRUE(stations.back());
    }

    // Late on an evening in the station's time, an hour ahead locally: the local date is the
    // next day's. The seconds are the machine's, so that each minute begins for both at once.
    const QDateTime sent = QDateTime::currentDateTimeUtc();
    const QTime now = sent.time();
    const QDateTime stationSet(QDate(2031, 7, 19), QTime(23, 44, now.second(), now.msec()), Qt::UTC);
    const int halfHours = 2;
    const uecptest::Clock clock {2031, 7, 19, 23, 44, now.second(), now.msec() / 10, halfHours};
    std::vector<qsizetype> before;
    for (std::size_t i = 0; i < std::size(forms); ++i) {
        before.push_back(clockTimesReceived(*sites[i]));
        Answers answers(*stations[i]);
        EXPECT_EQ(askAcknowledged(*stations[i], answers, {1, 1, 1},
                                  joined({uecptest::communicationModeElement(spontaneousAnswers),
                                          uecptest::clockTimeOnOffElement(true), uecptest::realTimeClockElement(clock)})),
                  ackOk)
            << gateways[i]->log().constData();
    }

    for (std::size_t i = 0; i < std::size(forms); ++i) {
        SCOPED_TRACE(forms[i].name);
        SiteEncoder &site = *sites[i];
        ASSERT_TRUE(site.waitForState([&](const QJsonObject &) { return clockTimesReceived(site) > before[i]; }, 90s))
            << gateways[i]->log().constData();
        // The minute that began on the machine since the clock was set, in the station's time.
        const qint64 minutes = QDateTime::currentDateTimeUtc().toSecsSinceEpoch() / 60 - sent.toSecsSinceEpoch() / 60;
        const QDateTime stationMinute = stationSet.addSecs(minutes * 60 - stationSet.time().second()).addMSecs(-now.msec());
        const ClockOnAir expected = forms[i].onAir(stationMinute, halfHours);
        const OnAir onAir = site.onAir();
        ASSERT_TRUE(onAir.clock) << onAir.shown.toStdString();
        EXPECT_EQ(onAir.clock->date, expected.date);
        EXPECT_EQ(onAir.clock->hour, expected.hour);
        EXPECT_EQ(onAir.clock->minute, expected.minute);
        EXPECT_EQ(onAir.clock->offsetHalfHours, expected.offsetHalfHours);
        EXPECT_EQ(gateways[i]->stop(), 0) << gateways[i]->log().constData();
    }
}

} // namespace
