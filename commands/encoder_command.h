#pragma once

// One decoded command line. The parser makes these; the virtual encoder
// carries them out.

#include "commands/clock_fields.h"

#include <QByteArray>
#include <QList>
#include <variant>

namespace koltar {

struct SetPs {
    QByteArray text;
    bool operator==(const SetPs &) const = default;
};

// DS: speed in half-seconds per display step, step 1 (scroll) or 8 (pages).
struct SetPsTiming {
    int speed = 0;
    int step = 0;
    bool operator==(const SetPsTiming &) const = default;
};

struct SetRadiotext {
    QByteArray text;
    bool operator==(const SetRadiotext &) const = default;
};

struct SetPi {
    int code = 0;
    bool operator==(const SetPi &) const = default;
};

struct SetProgrammeType {
    int code = 0;
    bool operator==(const SetProgrammeType &) const = default;
};

// DI: the panel sends the position of its choice, not RDS bits.
struct SetDecoderId {
    int choice = 0;
    bool operator==(const SetDecoderId &) const = default;
};

enum class Flag { TrafficAnnouncement, TrafficProgramme, MusicSpeech };

struct SetFlag {
    Flag flag = Flag::TrafficAnnouncement;
    bool on = false;
    bool operator==(const SetFlag &) const = default;
};

// AF: the codes in use, local frequency first; empty for "AF0".
struct SetAlternativeFrequencies {
    QList<int> codes;
    bool operator==(const SetAlternativeFrequencies &) const = default;
};

struct SetClock {
    ClockBytes bytes {};
    bool operator==(const SetClock &) const = default;
};

struct StoreMemory {
    bool operator==(const StoreMemory &) const = default;
};

struct RecallMemory {
    bool operator==(const RecallMemory &) const = default;
};

using Command = std::variant<SetPs, SetPsTiming, SetRadiotext, SetPi, SetProgrammeType,
                             SetDecoderId, SetFlag, SetAlternativeFrequencies, SetClock,
                             StoreMemory, RecallMemory>;

} // namespace koltar
