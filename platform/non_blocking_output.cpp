#include "platform/non_blocking_output.h"

#include "platform/printable_bytes.h"
#include "platform/system_message.h"

#include <QFile>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace koltar {

namespace {

// A reader that comes and goes over and over is said once a minute, with how often meanwhile.
constexpr std::chrono::minutes leavesSaidEvery {1};

const QString standardOutput = QStringLiteral("-");

bool isFifo(const QString &path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 && S_ISFIFO(status.st_mode);
}

} // namespace

NonBlockingOutput::NonBlockingOutput(const QString &path, qsizetype queueBound, const QString &chunkName, QObject *parent)
    : QObject(parent), m_path(path),
      m_name(path == standardOutput ? QStringLiteral("standard output") : quotedName(path)),
      m_queueBound(queueBound), m_chunkName(chunkName), m_fifo(path != standardOutput && isFifo(path))
{
    std::signal(SIGPIPE, SIG_IGN);
    m_readerLook.setInterval(readerLookEvery);
    connect(&m_readerLook, &QTimer::timeout, this, &NonBlockingOutput::lookForReader);
    m_dropNote.setSingleShot(true);
    m_dropNote.setInterval(dropsCountedFor);
    connect(&m_dropNote, &QTimer::timeout, this, &NonBlockingOutput::sayDropped);
    if (!open()) {
        // No reader on the FIFO yet (or the path became one since it was looked at); a socket
        // that is a name on disk refuses the same way, and is no FIFO.
        if (errno != ENXIO || path == standardOutput || !isFifo(path))
            throw std::runtime_error(
                QStringLiteral("cannot write %1: %2").arg(m_name, systemMessage(errno)).toStdString());
        m_fifo = true;
        m_readerLook.start();
    }
}

NonBlockingOutput::~NonBlockingOutput()
{
    // Before the descriptor it watches.
    m_writable.reset();
}

bool NonBlockingOutput::open()
{
    if (m_path != standardOutput) {
        const int flags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (m_fifo ? 0 : O_CREAT | O_TRUNC);
        m_descriptor.reset(::open(QFile::encodeName(m_path).constData(), flags, 0666));
        return m_descriptor.isValid();
    }
    // Standard output's description is shared with whoever started the program: its flags are
    // not ours to change. A pipe or a terminal is opened again, for a description of our own
    // that never blocks; a socket is written without waiting; a file never makes a write wait.
    struct stat status {};
    if (::fstat(STDOUT_FILENO, &status) != 0)
        return false;
    m_socket = S_ISSOCK(status.st_mode);
    if (S_ISREG(status.st_mode) || m_socket) {
        m_descriptor.reset(::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3));
        return m_descriptor.isValid();
    }
    m_descriptor.reset(::open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (m_descriptor)
        return true;
    // No /proc: standard output itself, made non-blocking.
    m_descriptor.reset(::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3));
    if (m_descriptor)
        ::fcntl(m_descriptor.get(), F_SETFL, ::fcntl(m_descriptor.get(), F_GETFL) | O_NONBLOCK);
    return m_descriptor.isValid();
}

void NonBlockingOutput::lookForReader()
{
    if (open()) {
        m_readerLook.stop();
        m_failure = 0;
        return;
    }
    if (errno != ENXIO && std::exchange(m_failure, errno) != errno)
        emit noted(QStringLiteral("cannot write %1: %2; trying again").arg(m_name, systemMessage(errno)));
}

void NonBlockingOutput::write(const QByteArray &chunk)
{
    if (!m_queue.empty())
        writeQueued();
    if (chunk.isEmpty() || !hasReader())
        return;
    if (m_queuedBytes + chunk.size() > m_queueBound) {
        m_dropped += m_chunkName.isEmpty() ? chunk.size() : 1;
        if (!m_droppingSaid && !m_dropNote.isActive())
            m_dropNote.start();
        return;
    }
    m_queue.push_back(chunk);
    m_queuedBytes += chunk.size();
    writeQueued();
}

void NonBlockingOutput::writeQueued()
{
    while (!m_queue.empty()) {
        const QByteArray &first = m_queue.front();
        const ssize_t count = writeSome(first.constData() + m_written, std::size_t(first.size() - m_written));
        if (count > 0) {
            m_failure = 0;
            m_written += count;
            m_queuedBytes -= count;
            if (m_written == first.size()) {
                m_queue.pop_front();
                m_written = 0;
            }
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
            watchWritable(true);
            return;
        }
        if (errno == EPIPE)
            readerGone();
        else
            writeFailed(errno);
        return;
    }
    watchWritable(false);
    keptUp();
}

ssize_t NonBlockingOutput::writeSome(const char *bytes, std::size_t size)
{
    return m_socket ? ::send(m_descriptor.get(), bytes, size, MSG_DONTWAIT | MSG_NOSIGNAL)
                    : ::write(m_descriptor.get(), bytes, size);
}

// The reader has taken all there was: an episode of drops ends, and a later one is said again.
void NonBlockingOutput::keptUp()
{
    if (m_droppingSaid && m_dropped > 0)
        emit noted(QStringLiteral("the reader of %1 keeps up again: %2 dropped").arg(m_name, counted(m_dropped, true)));
    else if (m_dropNote.isActive())
        sayDropped();
    m_dropNote.stop();
    m_dropped = 0;
    m_droppingSaid = false;
}

void NonBlockingOutput::sayDropped()
{
    emit noted(QStringLiteral("the reader of %1 is not keeping up: %2 dropped").arg(m_name, counted(m_dropped)));
    m_droppingSaid = true;
    m_dropped = 0;
}

void NonBlockingOutput::readerGone()
{
    m_writable.reset();
    m_descriptor.reset();
    // The next reader starts on a whole chunk: what waited is not for it.
    m_queue.clear();
    m_queuedBytes = 0;
    m_written = 0;
    m_dropNote.stop();
    m_droppingSaid = false;
    m_droppedAtLeavesUnsaid += std::exchange(m_dropped, 0);
    if (m_fifo)
        m_readerLook.start();

    ++m_leavesUnsaid;
    const auto now = std::chrono::steady_clock::now();
    if (m_leaveSaid && now - *m_leaveSaid < leavesSaidEvery)
        return;
    m_leaveSaid = now;
    QString line = QStringLiteral("the reader of %1 has gone").arg(m_name);
    if (m_leavesUnsaid > 1)
        line += QStringLiteral(" (readers went %1 times since the last note)").arg(m_leavesUnsaid);
    if (m_droppedAtLeavesUnsaid > 0)
        line += QStringLiteral(" after %1 were dropped").arg(counted(m_droppedAtLeavesUnsaid));
    line += m_fifo ? QStringLiteral("; the stream goes on when a reader comes")
                   : QStringLiteral("; nothing more is written there");
    m_leavesUnsaid = 0;
    m_droppedAtLeavesUnsaid = 0;
    emit noted(line);
}

void NonBlockingOutput::writeFailed(int error)
{
    m_dropNote.stop();
    m_dropped = 0;
    m_droppingSaid = false;
    m_queue.clear();
    m_queuedBytes = 0;
    m_written = 0;
    watchWritable(false);
    if (std::exchange(m_failure, error) != error)
        emit noted(QStringLiteral("cannot write %1: %2; what it cannot take is dropped")
                       .arg(m_name, systemMessage(error)));
}

void NonBlockingOutput::watchWritable(bool on)
{
    if (!m_writable && !on)
        return;
    if (!m_writable) {
        m_writable = std::make_unique<QSocketNotifier>(m_descriptor.get(), QSocketNotifier::Write);
        connect(m_writable.get(), &QSocketNotifier::activated, this, &NonBlockingOutput::writeQueued);
    }
    m_writable->setEnabled(on);
}

// The chunk's name takes an "s" for more than one: the owners' names are plain nouns.
QString NonBlockingOutput::counted(qint64 count, bool more) const
{
    const QString one = m_chunkName.isEmpty() ? QStringLiteral("byte") : m_chunkName;
    return QStringLiteral("%1%2 %3").arg(count).arg(more ? QStringLiteral(" more") : QString(), count == 1 ? one : one + QLatin1Char('s'));
}

} // namespace koltar
#include "moc_non_blocking_output.cpp"
