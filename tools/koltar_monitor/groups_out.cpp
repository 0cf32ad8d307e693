#include "tools/koltar_monitor/groups_out.h"

#include "platform/system_message.h"
#include "rds/hex_line.h"

#include <QFile>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace koltar {

namespace {

// A reader may come to a named pipe at any time: it is looked for this often.
constexpr int readerLookMs = 250;
// Drops are counted for a moment before they are said, so that the count says something.
constexpr int dropNoteMs = 1000;

} // namespace

GroupsOut::GroupsOut(Note note, QObject *parent) : QObject(parent), m_note(std::move(note))
{
    m_readerLook.setInterval(readerLookMs);
    connect(&m_readerLook, &QTimer::timeout, this, &GroupsOut::lookForReader);
    m_dropNote.setSingleShot(true);
    m_dropNote.setInterval(dropNoteMs);
    connect(&m_dropNote, &QTimer::timeout, this, &GroupsOut::sayDropped);
}

GroupsOut::~GroupsOut() = default;

std::optional<QString> GroupsOut::open(const QString &target)
{
    m_target = target;
    if (target.isEmpty())
        return std::nullopt;
    if (target == QLatin1StringView("-")) {
        openStandardOutput();
        if (!m_descriptor)
            return QStringLiteral("cannot write standard output: %1").arg(systemMessage(errno));
    } else {
        // Never waits: a named pipe without a reader refuses at once (ENXIO) rather than block.
        const QByteArray path = QFile::encodeName(target);
        m_descriptor.reset(::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
        struct stat status {};
        if (!m_descriptor && errno == ENXIO && ::stat(path.constData(), &status) == 0 && S_ISFIFO(status.st_mode)) {
            m_isFifo = true;
            m_readerLook.start();
            return std::nullopt;
        }
        if (!m_descriptor)
            return QStringLiteral("cannot write \"%1\": %2").arg(target, systemMessage(errno));
        m_isFifo = ::fstat(m_descriptor.get(), &status) == 0 && S_ISFIFO(status.st_mode);
    }
    m_writable = std::make_unique<QSocketNotifier>(m_descriptor.get(), QSocketNotifier::Write);
    m_writable->setEnabled(false);
    connect(m_writable.get(), &QSocketNotifier::activated, this, &GroupsOut::flush);
    return std::nullopt;
}

// Standard output is shared with whoever started us: its flags are not ours to change. A pipe
// or a terminal is opened again, for a description of our own that never blocks; a socket
// is written without waiting; a file never makes a write wait anyway.
void GroupsOut::openStandardOutput()
{
    struct stat status {};
    if (::fstat(STDOUT_FILENO, &status) != 0)
        return;
    m_isSocket = S_ISSOCK(status.st_mode);
    if (S_ISREG(status.st_mode) || m_isSocket) {
        m_descriptor.reset(::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0));
        return;
    }
    m_descriptor.reset(::open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (m_descriptor)
        return;
    // No /proc: standard output itself, made non-blocking.
    m_descriptor.reset(::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0));
    if (m_descriptor)
        ::fcntl(m_descriptor.get(), F_SETFL, ::fcntl(m_descriptor.get(), F_GETFL) | O_NONBLOCK);
}

void GroupsOut::write(const rds::ReceivedGroup &group)
{
    // A group with every block lost is no group: noise read in sync gives them.
    const bool nothing = std::none_of(group.blocks.begin(), group.blocks.end(), [](const auto &b) { return b.has_value(); });
    if (m_target.isEmpty() || m_closed || nothing)
        return;
    const QByteArray line = rds::groupHexLine(group) + '\n';
    if (m_queue.size() + line.size() > queueBound) {
        if (m_dropped++ == 0 && !m_droppingSaid)
            m_dropNote.start();
        return;
    }
    m_queue += line;
    if (m_descriptor && !m_writable->isEnabled())
        flush();
}

void GroupsOut::lookForReader()
{
    m_descriptor.reset(::open(QFile::encodeName(m_target).constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!m_descriptor) {
        if (errno != ENXIO)
            failed(errno);
        return;
    }
    m_readerLook.stop();
    m_writable = std::make_unique<QSocketNotifier>(m_descriptor.get(), QSocketNotifier::Write);
    m_writable->setEnabled(false);
    connect(m_writable.get(), &QSocketNotifier::activated, this, &GroupsOut::flush);
    flush();
}

void GroupsOut::flush()
{
    while (!m_queue.isEmpty()) {
        const auto size = static_cast<std::size_t>(m_queue.size());
        const ssize_t written = m_isSocket ? ::send(m_descriptor.get(), m_queue.constData(), size, MSG_DONTWAIT | MSG_NOSIGNAL)
                                           : ::write(m_descriptor.get(), m_queue.constData(), size);
        if (written > 0) {
            m_midLine = m_queue.at(written - 1) != '\n';
            m_queue.remove(0, written);
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            m_writable->setEnabled(true);
            return;
        }
        return written < 0 && errno == EPIPE ? readerGone() : failed(written < 0 ? errno : EIO);
    }
    m_writable->setEnabled(false);
    // All taken: the reader keeps up again, and a later fall behind is said again.
    if (m_droppingSaid && m_dropped > 0)
        m_note(QStringLiteral("the reader of %1 keeps up again: %2 more groups dropped").arg(name()).arg(m_dropped));
    else if (m_dropNote.isActive())
        sayDropped();
    m_dropNote.stop();
    m_dropped = 0;
    m_droppingSaid = false;
}

// A named pipe's reader may come back; standard output's may not.
void GroupsOut::readerGone()
{
    m_writable.reset();
    m_descriptor.reset();
    if (m_isFifo) {
        // The next reader starts on a whole line.
        if (std::exchange(m_midLine, false))
            m_queue.remove(0, m_queue.indexOf('\n') + 1);
        m_readerLook.start();
        return;
    }
    m_note(QStringLiteral("the reader of %1 went away: no more groups are written").arg(name()));
    m_closed = true;
    m_queue.clear();
}

void GroupsOut::failed(int error)
{
    m_note(QStringLiteral("cannot write %1: %2; no more groups are written").arg(name(), systemMessage(error)));
    m_writable.reset();
    m_descriptor.reset();
    m_readerLook.stop();
    m_dropNote.stop();
    m_closed = true;
    m_queue.clear();
}

void GroupsOut::sayDropped()
{
    m_note(QStringLiteral("the reader of %1 is not keeping up: %2 groups dropped").arg(name()).arg(m_dropped));
    m_droppingSaid = true;
    m_dropped = 0;
}

QString GroupsOut::name() const
{
    return m_target == QLatin1StringView("-") ? QStringLiteral("standard output") : QStringLiteral("\"%1\"").arg(m_target);
}

} // namespace koltar
