#pragma once

// One command of koltar-send's command line as the bytes of its send cycle,
// or the reason it is refused: whatever the encoder model cannot take is
// refused here, before any port is opened.

#include "link/send_cycle.h"
#include "tools/koltar_send/command_line.h"
#include "tools/koltar_send/station_text.h"

#include <QDateTime>
#include <QStringList>
#include <variant>
#include <vector>

namespace koltar {

struct CommandPlan {
    std::vector<TimedCommand> commands;
    std::vector<RdsReplacement> replacements;
};

// `words`: the command word and its arguments; `modelIndex` as in the model
// list (-1 for none); `now` is the local clock for ti.
std::variant<CommandPlan, Refusal> planCommand(const QStringList &words, int modelIndex,
                                               TextBytes form, const QDateTime &now);

} // namespace koltar
