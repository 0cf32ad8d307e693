#pragma once

// One send cycle outside the window: open the port, write each command after
// its pause, drain and close. A port another program holds is tried again for
// a while, since the panel and koltar-send hold a port only for one cycle.

#include "link/port_failure.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace koltar {

struct TimedCommand {
    std::chrono::milliseconds pauseBefore;
    QByteArray bytes;
};

struct SendCycleFailure {
    enum class Stage { Open, Close };
    Stage stage;
    PortFailure failure;
};

struct SendCycleRequest {
    QString device;
    std::vector<TimedCommand> commands;
    // How long a port held by another program is tried again before giving up.
    std::chrono::milliseconds waitWhileHeld{0};
    // Asked between tries: true ends the waiting at once.
    std::function<bool()> stopWaiting = {};
};

// Nothing when every byte reached the line.
std::optional<SendCycleFailure> runSendCycle(const SendCycleRequest &request);

} // namespace koltar
