#pragma once

// A field of the record as the commands that put it on the encoder again.

#include "link/send_cycle.h"
#include "link/sent_record.h"

#include <QString>
#include <vector>

namespace koltar {

// Empty for a field that is not sent again (the clock goes each minute anyway) or that the
// record does not hold as sent. PI goes back only to an encoder that lost its memory: another
// station on air is no repair, and the monitor never sends it one.
std::vector<TimedCommand> repairCommands(const QString &field, const SentRecord &record);

} // namespace koltar
