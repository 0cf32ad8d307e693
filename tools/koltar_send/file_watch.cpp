/*
 * Turns the inotify events of a folder into a signal about one file in it. The constructor puts a
 * non-blocking queue behind a socket notifier, so the Qt event loop calls readEvents, which drains
 * the queue and compares names.
 */
#include "tools/koltar_send/file_watch.h"

#include <QStringBuilder>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

namespace koltar {

FileWatch::FileWatch(const QString &path, QObject *parent)
    : QObject(parent), m_fileName(QFile::encodeName(QFileInfo(path).fileName()))
{
    const QString folder = QFileInfo(path).absolutePath();
    m_inotify.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    const auto events = IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                        IN_MOVED_TO | IN_ATTRIB;
    if (!m_inotify ||
        ::inotify_add_watch(m_inotify.get(), QFile::encodeName(folder).constData(), events) < 0) {
        m_error = QStringLiteral("cannot watch \"%1\": %2")
                      .arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    m_notifier = std::make_unique<QSocketNotifier>(m_inotify.get(), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &FileWatch::readEvents);
}

FileWatch::~FileWatch()
{
    // Members are destroyed after this body, so the notifier goes while its descriptor is still
    // open.
    m_notifier.reset();
}

void FileWatch::readEvents()
{
    alignas(inotify_event) char buffer[16 * 1024];
    bool ours = false;
    for (;;) {
        // An emptied queue gives -1 here instead of blocking, which ends the loop.
        const ssize_t length = ::read(m_inotify.get(), buffer, sizeof buffer);
        if (length <= 0)
            break;
        for (ssize_t at = 0; at < length;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            // The name is padded with zero bytes; a lost queue (IN_Q_OVERFLOW) may hide ours.
            ours = ours || (event->mask & IN_Q_OVERFLOW) ||
                   (event->len > 0 && std::strcmp(event->name, m_fileName.constData()) == 0);
            // Records vary in length: a 16-byte header with a name padded to 16 moves `at` by 32.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    // However many events named the file, one drain signals once.
    if (ours)
        emit touched();
}

} // namespace koltar
