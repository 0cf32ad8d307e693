#include "encoder/core/program_end.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

void quitWhenInputPipeCloses(QCoreApplication &app)
{
    struct stat input {};
    if (::fstat(STDIN_FILENO, &input) != 0 || !S_ISFIFO(input.st_mode))
        return;
    auto *notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier] {
        // Whatever the driver writes is ignored; only the end counts.
        char buffer[256];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count == 0 || (count < 0 && errno != EINTR && errno != EAGAIN)) {
            notifier->setEnabled(false);
            QCoreApplication::quit();
        }
    });
}
