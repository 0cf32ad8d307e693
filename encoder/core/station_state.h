#pragma once

// The data the encoder holds and puts on air.

#include "commands/command_values.h"
#include "rds/clock_time.h"
#include "rds/group.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace koltar::encoder {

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

} // namespace koltar::encoder
