#pragma once

// One command of koltar-send's command line as the bytes of its send cycle,
// or the reason it is refused: whatever the encoder model cannot take is
// refused here, before any port is opened.

#include "link/send_cycle.h"
#include "tools/send/command_line.h"
#include "commands/station_text.h"
#include "commands/value_tables.h"

#include <QDateTime>
#include <QStringList>
#include <optional>
#include <variant>
#include <vector>

namespace koltar {

struct CommandPlan {
    std::vector<TimedCommand> commands;
    std::vector<RdsReplacement> replacements;
    QStringList notes; // what receivers will make of a command that goes out all the same
};

// What a command's bytes depend on besides its words.
struct PlanContext {
    int modelIndex = -1; // as in the model list, -1 for none
    TextBytes form = TextBytes::RdsCharset;
    QDateTime now; // the clock for ti, in its time zone
    bool standardTime = false; // ti in UTC with the local offset
    std::optional<bool> trafficProgramme; // TP as the settings file stores it
    ProgrammeTypeNames programmeTypes = ProgrammeTypeNames::Rds;
};

// `words`: the command word and its arguments.
std::variant<CommandPlan, Refusal> planCommand(const QStringList &words, const PlanContext &context);

} // namespace koltar
