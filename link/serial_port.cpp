#include "link/serial_port.h"

#include "link/giving_up.h"
#include "link/line_time.h"
#include "link/port_name.h"
#include "platform/system_message.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace koltar {

namespace {

using namespace std::chrono_literals;

// The longest a wait on the line goes before it looks whether a stop was asked for.
constexpr int WaitSlice = 20; // ms

const QString HeldReason = QStringLiteral("held by another program");
// Nothing records who set a terminal's exclusive mode; a program killed while it held the
// port leaves it set for as long as any other program keeps the port open.
const QString LeftInExclusiveModeReason = QStringLiteral(
    "in exclusive mode, but no running program holds its lock file or flock: a program that was "
    "killed may have left it so; it ends when every program with the port open has closed it");

PortFailureKind kindOfError(int error)
{
    switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return PortFailureKind::NoSuchDevice;
    case EACCES:
    case EPERM:
        return PortFailureKind::PermissionDenied;
    case EBUSY:
    case EWOULDBLOCK:
        return PortFailureKind::HeldByAnotherProgram;
    default:
        return PortFailureKind::Other;
    }
}

// A bare name is a device under /dev, as the port box lists them.
QString systemLocation(const QString &device)
{
    return device.startsWith(QLatin1Char('/')) ? device : QStringLiteral("/dev/") + device;
}

// Whether `path` is a character device of a serial line driver (or of a pseudo-terminal,
// which stands in for one), by the kernel's table of tty drivers. Opening any other
// device can act on its own: opening a watchdog, for one, arms it.
bool isSerialLineDevice(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISCHR(info.st_mode))
        return false;
    QFile drivers(QStringLiteral("/proc/tty/drivers"));
    if (!drivers.open(QIODevice::ReadOnly))
        return false;
    const unsigned deviceMajor = major(info.st_rdev);
    const unsigned deviceMinor = minor(info.st_rdev);
    // Lines read: name, node, major, minor or first-last, type.
    for (const QByteArray &line : drivers.read(1 << 20).split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 5 || (fields[4] != "serial" && fields[4] != "pty:slave"))
            continue;
        const QList<QByteArray> minors = fields[3].split('-');
        if (fields[2].toUInt() == deviceMajor && minors.front().toUInt() <= deviceMinor &&
            deviceMinor <= minors.back().toUInt())
            return true;
    }
    return false;
}

// Whether a program holds a flock on the device node, by the kernel's table of locks; for a
// user whom exclusive mode keeps from opening the node to find out.
bool flockHeldOn(const QString &node)
{
    struct stat info {};
    if (::stat(QFile::encodeName(node).constData(), &info) != 0)
        return false;
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return false;
    // Lines read: "1: FLOCK  ADVISORY  WRITE 4711 00:18:3 0 EOF", the file as its file system's
    // major and minor number in hexadecimal and its inode.
    const QByteArray file = QByteArray::number(major(info.st_dev), 16).rightJustified(2, '0') + ':' +
                            QByteArray::number(minor(info.st_dev), 16).rightJustified(2, '0') + ':' +
                            QByteArray::number(quint64(info.st_ino));
    for (const QByteArray &line : locks.read(1 << 20).split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.contains("FLOCK") && fields.contains(file))
            return true;
    }
    return false;
}

} // namespace

SerialPort::~SerialPort()
{
    close();
}

void SerialPort::setDevice(const QString &device)
{
    m_device = device;
}

QString SerialPort::device() const
{
    return m_device;
}

bool SerialPort::isOpen() const
{
    return m_descriptor.isValid();
}

void SerialPort::write(const QByteArray &data)
{
    if (!isOpen() || m_gaveUp)
        return;
    m_unwritten += data;
    m_budget.addBytes(data.size());
    // Handing the bytes to the kernel now keeps a pause between two writes on the line.
    const auto start = Clock::now();
    if (!handOver(m_budget.deadline(start)))
        giveUp();
    m_budget.addWaited(Clock::now() - start);
}

std::chrono::milliseconds SerialPort::giveUpAfter(qint64 byteCount) const
{
    return m_budget.giveUpAfter(byteCount);
}

void SerialPort::setDriverAllowance(std::chrono::milliseconds allowance)
{
    m_budget.setAllowance(allowance);
}

PortFailure SerialPort::failure(PortFailureKind kind, const QString &reason) const
{
    return {kind, m_device, reason.isEmpty() ? portFailureWords(kind) : reason};
}

PortFailure SerialPort::systemFailure(int error) const
{
    const PortFailureKind kind = kindOfError(error);
    return failure(kind, kind == PortFailureKind::HeldByAnotherProgram ? HeldReason : systemMessage(error));
}

PortResult SerialPort::open(const CycleWait &wait)
{
    if (isOpen())
        return {};
    if (const std::optional<QString> fault = portNameFault(m_device))
        return failure(PortFailureKind::Other, *fault);
    // Nothing is opened, let alone written to, unless it is a terminal device.
    const QString location = systemLocation(m_device);
    struct stat info {};
    if (m_device.isEmpty() || ::stat(QFile::encodeName(location).constData(), &info) != 0)
        return failure(PortFailureKind::NoSuchDevice);
    if (!isSerialLineDevice(location))
        return failure(PortFailureKind::NotASerialDevice);
    // Every name of the device leads to its node, and so to one lock.
    const QString node = QFileInfo(location).canonicalFilePath();
    if (node.isEmpty())
        return failure(PortFailureKind::NoSuchDevice);

    // The lock file first, as terminal programs take it: whoever holds it, the device is not
    // even opened.
    const PortResult locked = m_lockFile.take(node, m_device);
    if (!locked)
        return locked;
    if (PortResult taken = takeDevice(node); !taken) {
        release();
        return taken;
    }
    if (PortResult configured = configureLine(); !configured) {
        release();
        return configured;
    }
    m_unwritten.clear();
    m_budget.restart();
    m_stop.start(wait);
    m_handedOver = 0;
    m_gaveUp = false;
    m_gaveUpReason.clear();
    m_watch.start(node);
    m_queueEmptyAtOpen = outputQueued() == 0;
    m_exclusiveModeSet = ::ioctl(m_descriptor.get(), TIOCEXCL) == 0;
    setModemLines(true);
    return locked;
}

// Opens the device and takes its flock, refusing a device that another program holds with
// flock or in exclusive mode: the kernel lets root open through that, and the mode is left as
// that program set it.
PortResult SerialPort::takeDevice(const QString &node)
{
    FileDescriptor descriptor(::open(QFile::encodeName(node).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!descriptor) {
        const int error = errno;
        if (error == EBUSY && !flockHeldOn(node))
            return failure(PortFailureKind::HeldByAnotherProgram, LeftInExclusiveModeReason);
        return systemFailure(error);
    }
    if (!::isatty(descriptor.get()))
        return failure(PortFailureKind::NotASerialDevice);
    if (::flock(descriptor.get(), LOCK_EX | LOCK_NB) != 0)
        return systemFailure(errno);
    // With its lock file and its flock ours, nobody running claims the port.
    int exclusive = 0;
    if (::ioctl(descriptor.get(), TIOCGEXCL, &exclusive) == 0 && exclusive != 0)
        return failure(PortFailureKind::HeldByAnotherProgram, LeftInExclusiveModeReason);
    m_descriptor = std::move(descriptor);
    return {};
}

// 9600 baud, 8 data bits, no parity, one stop bit, no flow control, raw: bytes leave as written.
PortResult SerialPort::configureLine()
{
    termios line {};
    if (::tcgetattr(m_descriptor.get(), &line) != 0)
        return systemFailure(errno);
    ::cfmakeraw(&line);
    ::cfsetispeed(&line, B9600);
    ::cfsetospeed(&line, B9600);
    line.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    line.c_cflag |= CS8 | CLOCAL;
    line.c_iflag &= ~(IXON | IXOFF | IXANY);
    line.c_cc[VMIN] = 0;
    line.c_cc[VTIME] = 0;
    if (::tcsetattr(m_descriptor.get(), TCSANOW, &line) != 0)
        return systemFailure(errno);
    return {};
}

// DTR and RTS on while the port is open. A pseudo-terminal has no modem lines and refuses
// these; the encoder needs them for no handshake, so a refusal is no failure.
void SerialPort::setModemLines(bool on)
{
    int lines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(m_descriptor.get(), on ? TIOCMBIS : TIOCMBIC, &lines);
}

void SerialPort::release()
{
    m_watch.stop();
    m_descriptor.reset();
    m_lockFile.release();
}

PortResult SerialPort::close(const std::function<void()> &whileHeld)
{
    if (!isOpen())
        return {};
    if (!m_gaveUp) {
        const auto deadline = m_budget.deadline(Clock::now());
        if (handOver(deadline) && outputQueueEmptied(deadline))
            // With the queue empty this only waits for the UART's own FIFO, a bounded time.
            ::tcdrain(m_descriptor.get());
        else
            giveUp();
    }
    if (!m_gaveUp && whileHeld)
        whileHeld();
    setModemLines(false);
    endExclusiveMode();
    m_watch.stop();
    const int closeError = m_descriptor.close();
    const QString lockFile = m_lockFile.path();
    const int unlockError = m_lockFile.release();
    m_unwritten.clear();
    if (closeError != 0)
        return systemFailure(closeError);
    if (m_gaveUp)
        return failure(PortFailureKind::GaveUpDraining, m_gaveUpReason);
    if (unlockError != 0)
        return failure(PortFailureKind::Other,
                       QStringLiteral("its lock file %1 cannot be removed: %2").arg(lockFile, systemMessage(unlockError)));
    return {};
}

// Ends the exclusive mode that the open set, read back first: a mode that has ended already
// was ended by another program, and one that a program opening the port during the cycle may
// have set for itself is left to that program while it has the port open.
void SerialPort::endExclusiveMode()
{
    if (!std::exchange(m_exclusiveModeSet, false))
        return;
    int exclusive = 0;
    if (::ioctl(m_descriptor.get(), TIOCGEXCL, &exclusive) != 0 || exclusive == 0)
        return;
    if (m_watch.anotherProgramOpenedItAndHasItStill())
        return;
    ::ioctl(m_descriptor.get(), TIOCNXCL);
}

// Moves the bytes written into the kernel; false when the deadline passed or writing failed.
bool SerialPort::handOver(Clock::time_point deadline)
{
    const int descriptor = m_descriptor.get();
    while (!m_unwritten.isEmpty()) {
        int error = 0;
        const ssize_t written = m_watch.ownWrite([&] {
            const ssize_t taken = ::write(descriptor, m_unwritten.constData(), size_t(m_unwritten.size()));
            error = errno;
            return taken;
        });
        if (written > 0) {
            m_unwritten.remove(0, written);
            m_handedOver += written;
            continue;
        }
        if (written < 0 && error != EAGAIN && error != EINTR)
            return false;
        deadline = m_stop.deadline(deadline, m_unwritten.size() + outputQueued());
        const int left = millisecondsUntil(deadline);
        if (left == 0)
            return false;
        // In slices, so that a stop asked for is seen.
        pollfd ready {descriptor, POLLOUT, 0};
        if (::poll(&ready, 1, std::min(left, WaitSlice)) < 0 && errno != EINTR)
            return false;
        if (ready.revents & (POLLERR | POLLNVAL))
            return false;
    }
    return true;
}

qint64 SerialPort::outputQueued() const
{
    int queued = 0;
    return ::ioctl(m_descriptor.get(), TIOCOUTQ, &queued) == 0 ? queued : 0;
}

// Waits until the kernel's output queue has gone to the line; false when the deadline passed.
bool SerialPort::outputQueueEmptied(Clock::time_point deadline)
{
    for (;;) {
        int queued = 0;
        if (::ioctl(m_descriptor.get(), TIOCOUTQ, &queued) != 0)
            return false;
        if (queued == 0)
            return true;
        deadline = m_stop.deadline(deadline, queued);
        const auto now = Clock::now();
        if (now >= deadline)
            return false;
        const Clock::duration untilSent = std::max<Clock::duration>(lineTime(queued), 1ms);
        m_stop.sleep(std::min<Clock::duration>(untilSent, deadline - now));
    }
}

// Drops the cycle's bytes still in our hands and, where bytes wait in the kernel, its output
// queue: left there they would hold the last close in the kernel for its closing wait (30 s by
// default) or, on a device that never drains, for good.
void SerialPort::giveUp()
{
    m_unwritten.clear();
    const bool onlyOurs = m_queueEmptyAtOpen && !m_watch.anotherProgramMayHaveWritten();
    const GivingUp plan = givingUp(outputQueued(), m_handedOver, onlyOurs);
    if (plan.emptyTheQueue)
        ::tcflush(m_descriptor.get(), TCOFLUSH);
    m_gaveUpReason = plan.reason;
    m_gaveUp = true;
}

} // namespace koltar
