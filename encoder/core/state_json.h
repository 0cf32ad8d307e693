#pragma once

// The log as JSON, one object per line with the whole state after the entry,
// for scripts and tests.

#include "encoder/core/log_entry.h"

#include <QByteArray>

namespace koltar::encoder {

// One line, ending with a line feed.
QByteArray logEntryJsonLine(const LogEntry &entry);
// "50 53 0D"
QString hexBytes(const QByteArray &bytes);

} // namespace koltar::encoder
