#include "commands/ps_cycle.h"

namespace koltar {

std::vector<TimedCommand> psCycle(const QByteArray &psCommand, std::optional<DsSetting> ds,
                                  std::chrono::milliseconds pause)
{
    std::vector<TimedCommand> commands {{std::chrono::milliseconds::zero(), psCommand}};
    if (ds)
        commands.push_back({pause, dsCommand(ds->speedIndex, ds->step)});
    return commands;
}

} // namespace koltar
