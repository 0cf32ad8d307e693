#include "tools/uecp/serial_line_input.h"

#include "platform/system_message.h"

#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace koltar {

namespace {

// A read a turn at most, then the event loop has its turn: a line that floods holds up nothing.
constexpr int readsPerTurn = 4;

std::optional<speed_t> speedConstant(int speed)
{
    constexpr std::array<std::pair<int, speed_t>, 9> speeds {{{1200, B1200},
                                                              {2400, B2400},
                                                              {4800, B4800},
                                                              {9600, B9600},
                                                              {19200, B19200},
                                                              {38400, B38400},
                                                              {57600, B57600},
                                                              {115200, B115200},
                                                              {230400, B230400}}};
    for (const auto &[baud, constant] : speeds) {
        if (baud == speed)
            return constant;
    }
    return std::nullopt;
}

bool hungUp(int descriptor)
{
    pollfd line {descriptor, POLLIN, 0};
    return ::poll(&line, 1, 0) > 0 && (line.revents & (POLLHUP | POLLERR)) != 0;
}

} // namespace

SerialLineInput::SerialLineInput(QString device, int speed, std::chrono::milliseconds restAfterHangUp, QObject *parent)
    : QObject(parent), m_device(std::move(device)), m_speed(speed), m_restAfterHangUp(restAfterHangUp)
{
    m_nextTurn.setSingleShot(true);
    connect(&m_nextTurn, &QTimer::timeout, this, &SerialLineInput::readTurn);
}

SerialLineInput::~SerialLineInput()
{
    m_readable.reset();
    if (m_descriptor.isValid()) {
        ::ioctl(m_descriptor.get(), TIOCNXCL);
        m_descriptor.reset();
        m_lock.release();
    }
}

std::optional<QString> SerialLineInput::open()
{
    const auto refused = [this](const QString &why) { return QStringLiteral("--serial %1: %2").arg(m_device, why); };
    const std::optional<speed_t> speed = speedConstant(m_speed);
    if (!speed)
        return refused(QStringLiteral("no such speed: %1").arg(m_speed));
    const QString node = QFileInfo(m_device).canonicalFilePath();
    if (node.isEmpty())
        return refused(QStringLiteral("no such device"));
    if (const PortResult locked = m_lock.take(node, m_device); !locked)
        return refused(locked.failure()->reason.isEmpty() ? QStringLiteral("held by another program")
                                                          : locked.failure()->reason);
    FileDescriptor descriptor(::open(QFile::encodeName(node).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    const auto release = [&](const QString &why) {
        descriptor.reset();
        m_lock.release();
        return refused(why);
    };
    if (!descriptor)
        return release(systemMessage(errno));
    if (!::isatty(descriptor.get()))
        return release(QStringLiteral("not a serial line"));
    if (::flock(descriptor.get(), LOCK_EX | LOCK_NB) != 0)
        return release(QStringLiteral("held by another program"));
    termios line {};
    if (::tcgetattr(descriptor.get(), &line) != 0)
        return release(systemMessage(errno));
    ::cfmakeraw(&line);
    ::cfsetispeed(&line, *speed);
    ::cfsetospeed(&line, *speed);
    line.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    line.c_cflag |= CS8 | CLOCAL | CREAD;
    line.c_iflag &= ~(IXON | IXOFF | IXANY);
    line.c_cc[VMIN] = 0;
    line.c_cc[VTIME] = 0;
    if (::tcsetattr(descriptor.get(), TCSANOW, &line) != 0)
        return release(systemMessage(errno));
    ::ioctl(descriptor.get(), TIOCEXCL);
    m_descriptor = std::move(descriptor);
    m_readable = std::make_unique<QSocketNotifier>(m_descriptor.get(), QSocketNotifier::Read);
    connect(m_readable.get(), &QSocketNotifier::activated, this, &SerialLineInput::readTurn);
    return std::nullopt;
}

bool SerialLineInput::write(const QByteArray &bytes)
{
    if (!m_descriptor.isValid())
        return false;
    const ssize_t written = ::write(m_descriptor.get(), bytes.constData(), std::size_t(bytes.size()));
    return written == bytes.size();
}

void SerialLineInput::readTurn()
{
    if (!m_descriptor.isValid())
        return;
    std::array<char, readBytes> buffer {};
    for (int i = 0; i < readsPerTurn; ++i) {
        const ssize_t got = ::read(m_descriptor.get(), buffer.data(), buffer.size());
        if (got > 0) {
            emit received(QByteArrayView(buffer.data(), got));
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        // A raw line with nothing to read reads 0 bytes: quiet, not gone.
        if (got == 0 && !hungUp(m_descriptor.get()))
            return;
        // A line whose other side has gone (a pseudo-terminal closed) reads as an error or a
        // hang-up: said, and waited on again instead of read in a spin.
        if (got < 0 && errno != EIO)
            emit failed(systemMessage(errno));
        m_readable->setEnabled(false);
        QTimer::singleShot(m_restAfterHangUp, this, [this] {
            if (m_readable)
                m_readable->setEnabled(true);
        });
        return;
    }
    // More may be waiting: the rest after the event loop's turn.
    m_nextTurn.start(0);
}

} // namespace koltar
#include "moc_serial_line_input.cpp"
