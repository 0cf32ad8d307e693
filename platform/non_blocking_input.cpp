#include "platform/non_blocking_input.h"

#include "platform/system_message.h"

#include <QByteArray>
#include <QPointer>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace koltar {

NonBlockingInput::NonBlockingInput(FileDescriptor descriptor, InputBounds bounds, QObject *parent)
    : NonBlockingInput(std::move(descriptor), -1, false, bounds, parent)
{
}

std::unique_ptr<NonBlockingInput> NonBlockingInput::borrowing(int descriptor, InputBounds bounds, QObject *parent)
{
    struct stat status {};
    if (::fstat(descriptor, &status) == 0 && (S_ISFIFO(status.st_mode) || ::isatty(descriptor))) {
        const QByteArray path = "/proc/self/fd/" + QByteArray::number(descriptor);
        FileDescriptor own(::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (own)
            return std::unique_ptr<NonBlockingInput>(new NonBlockingInput(std::move(own), -1, false, bounds, parent));
    }
    return std::unique_ptr<NonBlockingInput>(new NonBlockingInput(FileDescriptor(), descriptor, true, bounds, parent));
}

NonBlockingInput::NonBlockingInput(FileDescriptor owned, int descriptor, bool mayBlock, InputBounds bounds,
                                   QObject *parent)
    : QObject(parent), m_owned(std::move(owned)), m_descriptor(m_owned ? m_owned.get() : descriptor),
      m_mayBlock(mayBlock), m_bounds(bounds), m_buffer(std::size_t(std::max<qsizetype>(bounds.chunk, 1)))
{
    m_nextTurn.setSingleShot(true);
    connect(&m_nextTurn, &QTimer::timeout, this, [this] {
        if (m_readable)
            m_readable->setEnabled(true);
        else
            readTurn();
    });
    struct stat status {};
    if (::fstat(m_descriptor, &status) != 0) {
        // Said from the event loop, once the owner listens.
        m_openError = errno;
        m_nextTurn.start(0);
        return;
    }
    m_regular = S_ISREG(status.st_mode);
    m_socket = S_ISSOCK(status.st_mode);
    if (m_owned)
        ::fcntl(m_descriptor, F_SETFL, ::fcntl(m_descriptor, F_GETFL) | O_NONBLOCK);
    if (m_regular) {
        m_nextTurn.start(0);
        return;
    }
    m_readable = std::make_unique<QSocketNotifier>(m_descriptor, QSocketNotifier::Read);
    connect(m_readable.get(), &QSocketNotifier::activated, this, &NonBlockingInput::readTurn);
}

NonBlockingInput::~NonBlockingInput()
{
    // Before the descriptor it watches.
    m_readable.reset();
}

void NonBlockingInput::readTurn()
{
    if (m_openError != 0) {
        finish(m_openError);
        return;
    }
    // A description that may block is read only as far as its readiness promised.
    const bool oneRead = m_mayBlock && !m_regular && !m_socket;
    const QPointer<NonBlockingInput> alive(this);
    qsizetype taken = 0;
    while (taken < m_bounds.turn) {
        const auto wanted = std::size_t(std::min(m_bounds.chunk, m_bounds.turn - taken));
        const ssize_t count = readSome(m_buffer.data(), wanted);
        if (count > 0) {
            taken += count;
            emit received(QByteArrayView(m_buffer.data(), count));
            if (!alive)
                return;
            if (oneRead && taken < m_bounds.turn)
                return;
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        finish(count == 0 ? 0 : errno);
        return;
    }
    // The turn's bound is reached and more may wait: the timers have their turn first, which
    // a notifier that is always ready would put off.
    if (m_readable)
        m_readable->setEnabled(false);
    m_nextTurn.start(m_bounds.rest);
}

ssize_t NonBlockingInput::readSome(char *bytes, std::size_t size)
{
    return m_socket ? ::recv(m_descriptor, bytes, size, MSG_DONTWAIT) : ::read(m_descriptor, bytes, size);
}

void NonBlockingInput::finish(int error)
{
    if (m_readable)
        m_readable->setEnabled(false);
    m_nextTurn.stop();
    m_openError = 0;
    emit ended(error, error != 0 ? systemMessage(error) : QString());
}

} // namespace koltar
#include "moc_non_blocking_input.cpp"
