#pragma once

// What a receiver has built of the station on air from the groups under its
// PI. A field stays empty until the groups that carry it have been received.

#include "rds/clock_time.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <cstdint>
#include <optional>

namespace koltar::rds {

// Enough for the cycle of a 64-byte text scrolled one character at a time.
constexpr qsizetype psFramesKept = 256;

struct OnAirStation {
    std::optional<std::uint16_t> pi;
    std::optional<int> programmeType;
    std::optional<bool> trafficProgramme;
    std::optional<bool> trafficAnnouncement;
    std::optional<bool> music;
    // d3 dynamic PTY, d2 compressed, d1 artificial head, d0 stereo: once
    // every segment address has told its bit.
    std::optional<int> decoderIdBits;
    // Each PS frame as its four segments completed it in order, oldest first:
    // a frame completed again straight after itself is kept once, so a
    // scrolling or paged PS shows its cycle.
    QList<QByteArray> psFrames;
    // Up to its end mark 0x0D, or all of its 64 bytes (2A) or 32 (2B), once
    // every segment up to there has been received under the same A/B flag.
    std::optional<QByteArray> radiotext;
    std::optional<bool> radiotextAb;
    // AF method A, in the order sent, once as many as the count code told
    // have been received.
    std::optional<QList<int>> alternativeFrequencies;
    std::optional<ClockTime> clockTime;
    std::optional<int> extendedCountryCode;
    std::optional<QByteArray> programmeTypeName; // PTYN
    // EON: the PS of other networks by their PI, once all four segments came.
    QMap<std::uint16_t, QByteArray> otherNetworkNames;

    bool operator==(const OnAirStation &) const = default;
};

// Every group fed, whatever it told.
struct ReceptionCounts {
    qint64 groups = 0;
    qint64 blocksReceived = 0;
    qint64 blocksLost = 0;

    bool operator==(const ReceptionCounts &) const = default;
};

} // namespace koltar::rds
