#pragma once

// One send cycle: open the port, write each command after its pause, drain and close. A port
// another program holds is tried again for a while, since the panel and koltar-send hold a
// port only for one cycle. It blocks for the whole cycle: only SendRunner's thread runs it.

#include "link/port_failure.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace koltar {

struct TimedCommand {
    std::chrono::milliseconds pauseBefore;
    QByteArray bytes;

    bool operator==(const TimedCommand &) const = default;
};

struct SendCycleRequest {
    QString device;
    std::vector<TimedCommand> commands;
    // How long a port held by another program is tried again before giving up.
    std::chrono::milliseconds waitWhileHeld{0};
    // What the serial layer allows the driver beyond the bytes' line time before it gives up.
    std::chrono::milliseconds driverAllowance{500};
};

struct SendCycleFailure {
    enum class Stage { Open, Close };
    Stage stage;
    PortFailure failure;
};

struct SendCycleResult {
    std::optional<SendCycleFailure> failure; // nothing when every byte reached the line
    QStringList notes;                       // done on the way: a stale lock file removed
    bool stopped = false;                    // cut short on request: later commands not written
};

// Waits up to the given time; false when the cycle is to stop instead.
using CycleWait = std::function<bool(std::chrono::milliseconds)>;

SendCycleResult runSendCycle(const SendCycleRequest &request, const CycleWait &wait);

} // namespace koltar

Q_DECLARE_METATYPE(koltar::SendCycleResult)
