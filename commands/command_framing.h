#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace koltar {

// A command is its text and one carriage return at its end: the encoder takes a line to its
// carriage return. A control byte before the end (a carriage return in a text heard on air,
// say) would end the command early and make the rest a command of its own. What is wrong with
// `command`'s framing, in words; nothing when it is sound.
std::optional<QString> framingFault(const QByteArray &command);

} // namespace koltar
