#pragma once

// Reads one command line as the encoder receives it: two capital letters,
// the arguments, no carriage return (the framer has taken it off). Numbers
// are plain decimal: no leading zeros, no plus sign, no spaces.

#include "commands/encoder_command.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace koltar {

struct ParseResult {
    std::optional<Command> command;
    QString error;     // why the line was refused; empty when a command was read
    QStringList notes; // accepted, but worth a look (bytes outside ASCII, ...)
};

ParseResult parseCommandLine(const QByteArray &line);

// One line for the log, e.g. "PT 10 (Pop Music)".
QString describe(const Command &command);

} // namespace koltar
