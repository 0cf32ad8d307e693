#include "platform/timed_note.h"

#include "platform/printable_bytes.h"

#include <cstdio>

namespace koltar {

QByteArray logTime(const QDateTime &time)
{
    return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODate).toUtf8();
}

void printTimedNote(const char *program, const QDateTime &time, const QString &line)
{
    std::fprintf(stderr, "%s: %s: %s\n", program, logTime(time).constData(), qPrintable(withControlsShown(line)));
    std::fflush(stderr);
}

} // namespace koltar
