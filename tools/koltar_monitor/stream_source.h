#pragma once

// Sources that are streams rather than recordings: standard input, a named pipe, a device.
// They are opened without waiting for a writer and read only when something came, so that a
// silent pipe never holds up the timers or a stop.

#include "platform/file_descriptor.h"

#include <QString>

namespace koltar {

// A path that exists and is no regular file.
bool namesStream(const QString &path);
// Whether `descriptor` is a regular file: standard input redirected from a recording.
bool isRegularFile(int descriptor);
// An invalid descriptor with `error` set when it cannot be opened.
FileDescriptor openStream(const QString &path, QString &error);

} // namespace koltar
