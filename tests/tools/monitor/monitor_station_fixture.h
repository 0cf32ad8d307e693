#pragma once

// A record of what was sent and the station a receiver built, both as the encoder would have
// them after pi D3C3, pt 10, tp, ms, di 1, ps "RADIO X", rt "Morning show", af 1 2.

#include "link/sent_record.h"
#include "rds/on_air_station.h"

#include <QDateTime>

namespace monitor_test {

using namespace koltar;

inline const QDateTime sentAt {QDate(2026, 12, 15), QTime(10, 0), Qt::UTC};

template <typename T>
std::optional<SentValue<T>> sent(T value)
{
    return SentValue<T> {std::move(value), sentAt, true};
}

inline SentRecord recordAsSent()
{
    SentRecord record;
    record.pi = sent(0xD3C3);
    record.programmeType = sent(10);
    record.decoderId = sent(1);
    record.trafficAnnouncement = sent(false);
    record.trafficProgramme = sent(true);
    record.music = sent(true);
    record.ps = sent(SentPs {"RADIO X", 2, 8});
    record.radiotext = sent(QByteArray("Morning show"));
    record.alternativeFrequencies = sent(QList<int> {1, 2});
    return record;
}

inline rds::OnAirStation stationAsSent()
{
    rds::OnAirStation station;
    station.pi = 0xD3C3;
    station.programmeType = 10;
    station.decoderIdBits = 1;
    station.trafficAnnouncement = false;
    station.trafficProgramme = true;
    station.music = true;
    station.psFrames = {"RADIO X "};
    station.radiotext = QByteArray("Morning show");
    station.alternativeFrequencies = QList<int> {1, 2};
    return station;
}

} // namespace monitor_test
