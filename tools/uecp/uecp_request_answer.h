#pragma once

// A station's request for an element's value, answered from the record of what was sent to the
// port (what the encoder holds as far as anyone knows) and from what these encoders always
// are: RDS on, one data set, number 1.

#include "link/sent_record.h"
#include "uecp/uecp_elements.h"

#include <QByteArray>
#include <QDateTime>
#include <variant>

namespace koltar {

struct UecpPortState {
    SentRecord record;
    bool clockTimeOn = false;
    QDateTime stationNow; // the station's clock now, with its offset
    uecp::CommunicationModeKind communicationMode = uecp::CommunicationModeKind::Unidirectional; // the asker's
};

// The answering element's bytes, or the code to answer with when the value is not known (never
// sent, or unknown since a recall) or is no value these encoders have.
std::variant<QByteArray, UecpResponse> answerRequest(const uecp::Request &request, const UecpPortState &state);

} // namespace koltar
