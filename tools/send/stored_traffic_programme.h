#pragma once

// What the panel's settings file says of TP: koltar-send reads nothing back
// from the encoder, and the window's stored tick is the best it knows.

#include <QString>
#include <optional>

namespace koltar {

// The stored TP tick of the settings file at `settingsPath`; nothing when the
// file, or the tick in it, is missing or unreadable.
std::optional<bool> storedTrafficProgramme(const QString &settingsPath);

} // namespace koltar
