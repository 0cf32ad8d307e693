#include "platform/non_blocking_output.h"

#include "platform/system_message.h"

#include <QFile>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace koltar {

namespace {

// A reader that comes and goes over and over is said once a minute, with how often meanwhile.
constexpr std::chrono::minutes leavesSaidEvery {1};

const QString standardOutput = QStringLiteral("-");

// Standard output's own description is shared with whoever handed it over; only where a
// write can block (a pipe, a socket) is it made non-blocking, which a terminal is not.
int openStandardOutput()
{
    const int descriptor = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    struct stat status {};
    if (descriptor >= 0 && ::fstat(descriptor, &status) == 0
        && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)))
        ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) | O_NONBLOCK);
    return descriptor;
}

bool isFifo(const QString &path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 && S_ISFIFO(status.st_mode);
}

} // namespace

NonBlockingOutput::NonBlockingOutput(const QString &path, qsizetype queueBound, QObject *parent)
    : QObject(parent), m_path(path), m_name(path == standardOutput ? QStringLiteral("standard output") : path),
      m_queueBound(queueBound), m_fifo(path != standardOutput && isFifo(path))
{
    std::signal(SIGPIPE, SIG_IGN);
    m_readerLook.setInterval(readerLookEvery);
    connect(&m_readerLook, &QTimer::timeout, this, &NonBlockingOutput::lookForReader);
    if (!open()) {
        if (errno != ENXIO)
            throw std::runtime_error(systemMessage(errno).toStdString());
        // No reader on the FIFO yet (or the path became one since it was looked at).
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
    if (m_path == standardOutput) {
        m_descriptor.reset(openStandardOutput());
    } else {
        const int flags = O_WRONLY | O_NONBLOCK | O_CLOEXEC | (m_fifo ? 0 : O_CREAT | O_TRUNC);
        m_descriptor.reset(::open(QFile::encodeName(m_path).constData(), flags, 0666));
    }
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
        if (m_droppedBytes == 0)
            emit noted(QStringLiteral("the reader of %1 is not keeping up: %2 bytes dropped")
                           .arg(m_name)
                           .arg(chunk.size()));
        m_droppedBytes += chunk.size();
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
        const ssize_t count = ::write(m_descriptor.get(), first.constData() + m_written, size_t(first.size() - m_written));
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
    if (m_droppedBytes > 0)
        emit noted(QStringLiteral("the reader of %1 keeps up again; %2 bytes were dropped")
                       .arg(m_name)
                       .arg(std::exchange(m_droppedBytes, 0)));
}

void NonBlockingOutput::readerGone()
{
    m_writable.reset();
    m_descriptor.reset();
    m_queue.clear();
    m_queuedBytes = 0;
    m_written = 0;
    const qint64 dropped = std::exchange(m_droppedBytes, 0);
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
    if (dropped > 0)
        line += QStringLiteral(" after %1 bytes were dropped").arg(dropped);
    line += m_fifo ? QStringLiteral("; the stream goes on when a reader comes")
                   : QStringLiteral("; nothing more is written there");
    m_leavesUnsaid = 0;
    emit noted(line);
}

void NonBlockingOutput::writeFailed(int error)
{
    m_droppedBytes = 0;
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

} // namespace koltar
