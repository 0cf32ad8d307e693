#pragma once

// A PS command and the DS that sets its speed, in one send cycle with the pause between them:
// the same for the panel, koltar-send and the monitor's repairs.

#include "commands/command_texts.h"
#include "commands/timed_command.h"

#include <QByteArray>
#include <chrono>
#include <optional>
#include <vector>

namespace koltar {

struct DsSetting {
    int speedIndex; // as dsCommand takes it
    PsStep step;
};

// The PS at once, then the DS after `pause`; the PS alone when its speed is not known.
std::vector<TimedCommand> psCycle(const QByteArray &psCommand, std::optional<DsSetting> ds,
                                  std::chrono::milliseconds pause = psToDsPause);

} // namespace koltar
