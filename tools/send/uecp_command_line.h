#pragma once

// koltar-send uecp's own options, read into what to do.

#include "commands/refusal.h"
#include "tools/uecp/uecp_options.h"

#include <QStringList>
#include <variant>

namespace koltar {

struct CommonOptions;

// `arguments` after the command word; `options` as the common options left them, checked
// against the command (--address names one of its --port values).
std::variant<UecpOptions, Refusal> parseUecpOptions(CommonOptions &options, const QStringList &arguments);

} // namespace koltar
