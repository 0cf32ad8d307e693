#include "tools/koltar_monitor/stream_source.h"

#include "platform/system_message.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace koltar {

bool namesStream(const QString &path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 && !S_ISREG(status.st_mode);
}

bool isRegularFile(int descriptor)
{
    struct stat status {};
    return ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
}

FileDescriptor openStream(const QString &path, QString &error)
{
    FileDescriptor descriptor(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!descriptor)
        error = QStringLiteral("cannot read \"%1\": %2").arg(path, systemMessage(errno));
    return descriptor;
}

} // namespace koltar
