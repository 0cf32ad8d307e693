#pragma once

// The data the encoder holds and puts on air, with the limits of every field.

#include "rds/clock_time.h"
#include "rds/group.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace koltar::encoder {

constexpr int minPsSpeed = 1;
constexpr int maxPsSpeed = 10;
constexpr int maxProgrammeType = 31;
constexpr int maxDecoderIdChoice = 4;
using rds::afFillerCode;
using rds::afNoListCode;
constexpr int afNoneSelectedCode = -1;  // what the panel sends for an empty list
constexpr int maxAfFrequencies = 7; // the local one and six alternatives
constexpr int radiotextOnAirBytes = rds::radiotextBytesA; // sent as 2A groups

struct StationState {
    QByteArray ps;
    int psSpeed = 2; // half-seconds per display step
    int psStep = 8;  // 1: scroll one character at a time, 8: page by page
    QByteArray radiotext;
    bool radiotextAb = false; // flips when the text on air changes, so receivers clear it
    int pi = 0;
    int programmeType = 0;
    int decoderId = 0; // the panel's DI choice, 0 to 4
    bool trafficAnnouncement = false;
    bool trafficProgramme = false;
    bool music = false;
    QList<int> alternativeFrequencies; // AF codes as received, local frequency first
    std::optional<rds::ClockBytes> clock;   // last TI received

    bool operator==(const StationState &) const = default;
};

// The A/B flag flips only when the bytes on air change.
void setRadiotext(StationState &state, const QByteArray &text);

QString programmeTypeName(int code);
QString decoderIdName(int choice);
// The four DI bits (d3 dynamic PTY, d2 compressed, d1 artificial head, d0 stereo).
int decoderIdBits(int choice);
// "98.0" for a frequency code, "filler" for 205, "none" for -1.
QString frequencyText(int code);
QString piText(int pi);

} // namespace koltar::encoder
