#pragma once

#include "commands/clock_command.h"
#include "commands/timed_command.h"
#include "uecp/uecp_elements.h"
#include "uecp/uecp_response.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <variant>
#include <vector>

namespace koltar {

// The fields of the encoder a UECP element sets, each kept by the gateway as its latest value.
enum class EncoderField {
    Pi,
    Ps,
    TrafficAnnouncement,
    TrafficProgramme,
    DecoderId,
    MusicSpeech,
    ProgrammeType,
    Radiotext,
    AlternativeFrequencies,
    ClockTime,
};

// What sets one field: the commands of its send cycle (a PS is followed by the DS that shows it
// still), and what it sets in words for logs and dry runs.
struct FieldCommand {
    EncoderField field;
    std::vector<TimedCommand> commands;
    QString shown;
    friend bool operator==(const FieldCommand &, const FieldCommand &) = default;
};

struct ElementRefused {
    UecpResponse code = UecpResponse::Ok;
    QString why;
};

using ElementCommands = std::variant<std::vector<FieldCommand>, ElementRefused>;

// The commands an element becomes on an encoder of model `modelIndex` (as in the model list):
// for PI, PS, TA/TP, DI, MS, PTY, the RT's text (its A/B flag, transmissions and buffer mode
// are the caller's to act on), AF and the clock (in the form clockTimeCommand gives with
// `standardTime`). An element that sets nothing on the encoder (clock time on or off, data set
// select, the communication mode, requests, acknowledgements) gives no commands when it is one
// these encoders answer to; one the encoder cannot carry is refused with the code to answer
// with. The encoder has one data set, number 1: data set numbers 0 (the current one), 1 and
// 255 (all) are taken, others refused as a data set error; of programme services it carries
// the main one, number 0, others refused as a programme service error.
ElementCommands commandsFor(const UecpElement &element, int modelIndex, bool standardTime = false);

// The instant an RTC element names, in UTC with the offset it carries: the TI command of it is
// clockTimeCommand (commands/clock_command.h).
QDateTime clockInstant(const uecp::RealTimeClock &clock);

} // namespace koltar
