#include "encoder/core/pty_port.h"

#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <stdexcept>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace koltar::encoder {

namespace {

// After a read error, wait this long before looking at the master again,
// so that a hung-up line cannot make the event loop spin.
constexpr int retryAfterErrorMs = 200;

// A sender that never pauses must not keep the event loop in one read, nor
// pile up memory: the rest is read at the next turn.
constexpr qsizetype maxBytesPerRead = 64 * 1024;

// Throws with the reason of the failure; what was opened so far is closed by its owner.
[[noreturn]] void fail(const char *what)
{
    throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

QString speedText(speed_t speed)
{
    switch (speed) {
    case B1200:
        return QStringLiteral("1200");
    case B2400:
        return QStringLiteral("2400");
    case B4800:
        return QStringLiteral("4800");
    case B9600:
        return QStringLiteral("9600");
    case B19200:
        return QStringLiteral("19200");
    case B38400:
        return QStringLiteral("38400");
    case B57600:
        return QStringLiteral("57600");
    case B115200:
        return QStringLiteral("115200");
    default:
        return QStringLiteral("another speed");
    }
}

} // namespace

PtyPort::PtyPort(QObject *parent) : QObject(parent)
{
    m_master.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!m_master)
        fail("posix_openpt");
    char name[256] = {};
    if (::grantpt(m_master.get()) != 0 || ::unlockpt(m_master.get()) != 0
        || ::ptsname_r(m_master.get(), name, sizeof name) != 0)
        fail("pseudo-terminal setup");
    m_slavePath = QString::fromLocal8Bit(name);
    m_slave.reset(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!m_slave)
        fail("open of the slave side");

    termios line {};
    ::tcgetattr(m_slave.get(), &line);
    ::cfmakeraw(&line);
    ::cfsetispeed(&line, B9600);
    ::cfsetospeed(&line, B9600);
    line.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    line.c_cflag |= CS8 | CLOCAL | CREAD;
    line.c_iflag &= ~(IXON | IXOFF | IXANY);
    if (::tcsetattr(m_slave.get(), TCSANOW, &line) != 0)
        fail("line settings");

    m_notifier = new QSocketNotifier(m_master.get(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &PtyPort::readAvailable);

    // Without a watch to be had the encoder still works; only a killed writer's mode stays.
    m_closes.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (m_closes && ::inotify_add_watch(m_closes.get(), name, IN_CLOSE_WRITE) >= 0) {
        m_closeNotifier = new QSocketNotifier(m_closes.get(), QSocketNotifier::Read, this);
        connect(m_closeNotifier, &QSocketNotifier::activated, this, &PtyPort::writerClosed);
    }
}

PtyPort::~PtyPort()
{
    // Before the descriptors they watch.
    delete m_notifier;
    m_notifier = nullptr;
    delete m_closeNotifier;
    m_closeNotifier = nullptr;
}

void PtyPort::writerClosed()
{
    alignas(inotify_event) char events[4096];
    while (::read(m_closes.get(), events, sizeof events) > 0) {
    }
    ::ioctl(m_slave.get(), TIOCNXCL);
}

void PtyPort::readAvailable()
{
    QByteArray bytes;
    while (bytes.size() < maxBytesPerRead) {
        char buffer[4096];
        const ssize_t count = ::read(m_master.get(), buffer, sizeof buffer);
        if (count > 0) {
            bytes.append(buffer, count);
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        // End of file or an error such as EIO: look again a little later.
        m_notifier->setEnabled(false);
        QTimer::singleShot(retryAfterErrorMs, m_notifier, [this] { m_notifier->setEnabled(true); });
        break;
    }
    if (!bytes.isEmpty())
        emit received(bytes, lineSettingsError());
}

QString PtyPort::lineSettingsError() const
{
    termios line {};
    if (::tcgetattr(m_slave.get(), &line) != 0)
        return {};
    const speed_t speed = ::cfgetospeed(&line);
    const bool eightBits = (line.c_cflag & CSIZE) == CS8;
    const bool parity = (line.c_cflag & PARENB) != 0;
    const bool twoStopBits = (line.c_cflag & CSTOPB) != 0;
    const bool flowControl = (line.c_cflag & CRTSCTS) != 0 || (line.c_iflag & (IXON | IXOFF)) != 0;
    if (speed == B9600 && eightBits && !parity && !twoStopBits && !flowControl)
        return {};
    return QStringLiteral("line set to %1 baud, %2 data bits, %3 parity, %4 stop bit(s), %5 flow "
                          "control; the encoder reads 9600 8N1 without flow control: bytes ignored")
        .arg(speedText(speed))
        .arg(eightBits ? QStringLiteral("8") : QStringLiteral("fewer than 8"))
        .arg(parity ? QStringLiteral("with") : QStringLiteral("no"))
        .arg(twoStopBits ? 2 : 1)
        .arg(flowControl ? QStringLiteral("with") : QStringLiteral("no"));
}

} // namespace koltar::encoder
#include "moc_pty_port.cpp"
