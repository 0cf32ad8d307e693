#pragma once

// What a command that reached the encoder changes in the record of its port: the one place
// that turns what was sent into what the encoder should now hold.

#include "link/sent_record.h"

#include <QByteArray>
#include <QDateTime>

namespace koltar {

// `command` as written to the port, its carriage return included. A text that is no command
// the encoder takes changes nothing; a recall makes every field unknown.
void applySentCommand(SentRecord &record, const QByteArray &command, const QDateTime &sentAt);

} // namespace koltar
