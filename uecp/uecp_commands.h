#pragma once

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

// One command for one field: the bytes for the line, and what it sets in words for logs and
// dry runs.
struct FieldCommand {
    EncoderField field;
    QByteArray command;
    QString shown;
    friend bool operator==(const FieldCommand &, const FieldCommand &) = default;
};

struct ElementRefused {
    UecpResponse code = UecpResponse::Ok;
    QString why;
};

using ElementCommands = std::variant<std::vector<FieldCommand>, ElementRefused>;

// The commands an element becomes on an encoder of model `modelIndex` (as in the model list).
// For PI, PS, TA/TP, DI, MS, PTY, the RT's text and AF; an element that sets nothing on the
// encoder (the clock, data set select, the communication mode, requests) gives no commands,
// and one the encoder cannot carry is refused with the code to answer with.
ElementCommands commandsFor(const UecpElement &element, int modelIndex);

// The instant an RTC element names, in UTC with the offset it carries.
QDateTime clockInstant(const uecp::RealTimeClock &clock);

// The clock time command for `instant`: local time with a zero offset, or with
// `standardTime` UTC and the offset as receivers that apply it themselves take it.
QByteArray clockTimeCommand(const QDateTime &instant, bool standardTime);

} // namespace koltar
