#pragma once

// What a send cycle came to, as koltar-send reports it: its exit status and
// one line for the operator.

#include "link/send_cycle.h"

#include <QString>
#include <optional>

namespace koltar {

enum ExitStatus { Sent = 0, UsageOrRefused = 1, PortNotOpened = 2, BytesNotSent = 3 };

ExitStatus exitStatusOf(const std::optional<SendCycleFailure> &failure);

// The failure in one line, with what to do about a permission refused.
QString failureLine(const SendCycleFailure &failure);

} // namespace koltar
