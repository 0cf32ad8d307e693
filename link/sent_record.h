#pragma once

// What the encoder on one port should hold now: the value of each field as the last send that
// went through left it, and when. The panel, koltar-send and its follower keep one record a
// port between them (see SentRecordFile), so that a monitor can set what is on air beside it.

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <optional>

namespace koltar {

template <typename T>
struct SentValue {
    T value {};
    QDateTime sentAt;
    // False after a recall: the encoder holds what its memory held, unknown until seen on air.
    bool known = true;
    // Taken from the air after a recall, not sent: it tells what the encoder holds, and what is
    // heard is never sent back to an encoder.
    bool heard = false;
    bool operator==(const SentValue &) const = default;
};

struct SentPs {
    QByteArray text; // RDS bytes; longer than eight for a scrolling or paged name
    int speed = 0;   // half-seconds a step, as DS sets it; 0 until a DS went out
    int step = 0;    // 1: one character at a time, 8: page by page
    bool operator==(const SentPs &) const = default;
};

struct SentClock {
    bool standardTime = false; // UTC with the local offset, else local time with none
    bool operator==(const SentClock &) const = default;
};

struct SentRecord {
    std::optional<SentValue<int>> pi;
    std::optional<SentValue<int>> programmeType;
    std::optional<SentValue<int>> decoderId; // the DI bits, d3 (dynamic PTY) to d0 (stereo)
    std::optional<SentValue<bool>> trafficAnnouncement;
    std::optional<SentValue<bool>> trafficProgramme;
    std::optional<SentValue<bool>> music;
    std::optional<SentValue<SentPs>> ps;
    std::optional<SentValue<QByteArray>> radiotext; // RDS bytes as sent, up to 64 on air
    std::optional<SentValue<QList<int>>> alternativeFrequencies; // AF codes, local first
    std::optional<SentValue<SentClock>> clock; // the last TI: it goes each minute while sent

    bool operator==(const SentRecord &) const = default;
};

// As JSON: bytes as text of the code points 0 to 255, times in ISO 8601 UTC.
QJsonObject toJson(const SentRecord &record);
// What of `json` has the right type; the rest is left out and named in `ignored`.
SentRecord sentRecordFromJson(const QJsonObject &json, QStringList *ignored = nullptr);

} // namespace koltar
