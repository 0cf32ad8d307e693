#include "link/serial_port.h"

#include "link/port_name.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <limits>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace koltar {

namespace {

using namespace std::chrono_literals;

constexpr qint32 BaudRate = 9600;
constexpr qint64 BitsPerByte = 10; // start bit, 8 data bits, stop bit

// Where minicom, lockdev and QSerialPort keep UUCP lock files on Linux.
const QString LockDirectory = QStringLiteral("/var/lock");

QString systemMessage(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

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

std::chrono::milliseconds lineTime(qint64 byteCount)
{
    return std::chrono::milliseconds(byteCount * BitsPerByte * 1000 / BaudRate);
}

// The same rule QSerialPort applies to a port name.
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
    for (const QByteArray &line : drivers.readAll().split('\n')) {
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

const QString HeldReason = QStringLiteral("held by another program");

bool isAlive(pid_t pid)
{
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

// The process a UUCP lock file names. Its text form holds the number on the first line,
// right-aligned by minicom and followed by the program and host names in QSerialPort's files;
// the older binary form is four bytes, a native int. A process number fits in 22 bits, so the
// binary form always holds a zero byte, which no text form does.
std::optional<pid_t> processNamedIn(const QByteArray &contents)
{
    qint64 pid = 0;
    if (contents.size() == qsizetype(sizeof(qint32)) && contents.contains('\0')) {
        qint32 binary = 0;
        std::memcpy(&binary, contents.constData(), sizeof binary);
        pid = binary;
    } else {
        bool isNumber = false;
        pid = contents.split('\n').front().trimmed().toLongLong(&isNumber);
        if (!isNumber)
            return std::nullopt;
    }
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max())
        return std::nullopt;
    return static_cast<pid_t>(pid);
}

int millisecondsUntil(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<qint64>(left.count(), 0));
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
    return m_port.isOpen();
}

void SerialPort::write(const QByteArray &data)
{
    if (!isOpen() || m_gaveUp)
        return;
    m_port.write(data);
    m_cycleBytes += data.size();
    // Handing the bytes to the kernel now keeps a pause between two writes on the line.
    const auto start = Clock::now();
    if (!handOver(cycleDeadline(start)))
        giveUp();
    m_cycleWaited += Clock::now() - start;
}

std::chrono::milliseconds SerialPort::giveUpAfter(qint64 byteCount) const
{
    return 2 * lineTime(byteCount) + m_driverAllowance;
}

void SerialPort::setDriverAllowance(std::chrono::milliseconds allowance)
{
    m_driverAllowance = allowance;
}

// The one bound of the cycle, less what its writes have already waited.
SerialPort::Clock::time_point SerialPort::cycleDeadline(Clock::time_point now) const
{
    return now + giveUpAfter(m_cycleBytes) - m_cycleWaited;
}

PortFailure SerialPort::failure(PortFailureKind kind, const QString &reason) const
{
    return {kind, m_device, reason};
}

PortFailure SerialPort::systemFailure(int error) const
{
    const PortFailureKind kind = kindOfError(error);
    return failure(kind, kind == PortFailureKind::HeldByAnotherProgram ? HeldReason : systemMessage(error));
}

PortResult SerialPort::open()
{
    if (isOpen())
        return {};
    if (const std::optional<QString> fault = portNameFault(m_device))
        return failure(PortFailureKind::Other, *fault);
    // Nothing is opened, let alone written to, unless it is a terminal device.
    const QString location = systemLocation(m_device);
    struct stat info {};
    if (m_device.isEmpty() || ::stat(QFile::encodeName(location).constData(), &info) != 0)
        return failure(PortFailureKind::NoSuchDevice, QStringLiteral("no such device"));
    if (!isSerialLineDevice(location))
        return failure(PortFailureKind::NotASerialDevice, QStringLiteral("not a serial port"));
    m_port.setPortName(location);

    if (PortResult taken = takeDevice(location); !taken)
        return taken;
    // QSerialPort takes over a lock file of a live process whose program name is not its
    // own, and refuses one it cannot read, so the lock file is settled here first.
    const PortResult lock = settleLockFile();
    if (!lock) {
        releaseDevice();
        return lock;
    }

    m_port.setBaudRate(BaudRate);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    if (!m_port.open(QIODevice::WriteOnly)) {
        releaseDevice();
        const PortFailureKind kind = m_port.error() == QSerialPort::PermissionError
            ? PortFailureKind::PermissionDenied
            : m_port.error() == QSerialPort::DeviceNotFoundError ? PortFailureKind::NoSuchDevice
                                                                 : PortFailureKind::Other;
        return failure(kind, m_port.errorString());
    }
    m_cycleBytes = 0;
    m_cycleWaited = {};
    m_gaveUp = false;

    // A pseudo-terminal has no modem lines and refuses these; the encoder needs them for no
    // handshake, so a refusal is no failure, and the error must not linger on the port.
    m_port.setDataTerminalReady(true);
    m_port.setRequestToSend(true);
    m_port.clearError();
    return lock;
}

// Taking the flock on a descriptor of our own, before QSerialPort configures the line,
// leaves a port that another program holds with flock untouched. The exclusive mode is
// looked at here too: the kernel lets root open through it, and QSerialPort would clear it
// on its close.
PortResult SerialPort::takeDevice(const QString &location)
{
    FileDescriptor descriptor(::open(QFile::encodeName(location).constData(),
                                     O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!descriptor)
        return systemFailure(errno);
    if (!::isatty(descriptor.get()))
        return failure(PortFailureKind::NotASerialDevice, QStringLiteral("not a serial port"));
    int exclusive = 0;
    if (::ioctl(descriptor.get(), TIOCGEXCL, &exclusive) == 0 && exclusive != 0)
        return failure(PortFailureKind::HeldByAnotherProgram, HeldReason);
    if (::flock(descriptor.get(), LOCK_EX | LOCK_NB) != 0)
        return systemFailure(errno);
    m_flockDescriptor = std::move(descriptor);
    return {};
}

void SerialPort::releaseDevice()
{
    m_flockDescriptor.reset();
}

// Refuses the port while its UUCP lock file names a live process, however old the file is;
// removes a lock file that names none.
PortResult SerialPort::settleLockFile() const
{
    QString fileName = m_port.portName();
    fileName.replace(QLatin1Char('/'), QLatin1Char('_'));
    const QString path = LockDirectory + QStringLiteral("/LCK..") + fileName;
    QFile lock(path);
    if (!lock.exists())
        return {};
    // A lock file is a line or two; an unreadable one reads as empty.
    const std::optional<pid_t> pid =
        processNamedIn(lock.open(QIODevice::ReadOnly) ? lock.read(4096) : QByteArray());
    lock.close();
    if (pid && isAlive(*pid))
        return failure(PortFailureKind::HeldByAnotherProgram,
                       HeldReason + QStringLiteral(" (process %1)").arg(*pid));

    const QString why = pid ? QStringLiteral("its process %1 has ended").arg(*pid)
                            : QStringLiteral("it names no process");
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT) {
        const int error = errno;
        return failure(kindOfError(error), QStringLiteral("the stale lock file %1 (%2) cannot be removed: %3")
                                               .arg(path, why, systemMessage(error)));
    }
    return PortResult::succeededWith(
        QStringLiteral("\"%1\": removed the stale lock file %2 (%3)").arg(m_device, path, why));
}

PortResult SerialPort::close()
{
    if (!isOpen())
        return {};
    if (!m_gaveUp) {
        const auto deadline = cycleDeadline(Clock::now());
        if (handOver(deadline) && outputQueueEmptied(deadline))
            // With the queue empty this only waits for the UART's own FIFO, a bounded time.
            ::tcdrain(m_port.handle());
        else
            giveUp();
    }
    m_port.setDataTerminalReady(false);
    m_port.setRequestToSend(false);
    m_port.clearError();

    m_port.close();
    std::optional<PortFailure> closeFailure;
    if (m_port.error() != QSerialPort::NoError)
        closeFailure = failure(PortFailureKind::Other, m_port.errorString());
    if (const int error = m_flockDescriptor.close(); error != 0 && !closeFailure)
        closeFailure = systemFailure(error);
    if (closeFailure)
        return *closeFailure;
    if (m_gaveUp)
        return failure(PortFailureKind::GaveUpDraining, QStringLiteral("gave up: the line did not drain"));
    return {};
}

// Moves QSerialPort's buffer into the kernel; false when the deadline passed or writing failed.
bool SerialPort::handOver(Clock::time_point deadline)
{
    while (m_port.bytesToWrite() > 0) {
        const int left = millisecondsUntil(deadline);
        if (left == 0 || !m_port.waitForBytesWritten(left))
            return false;
    }
    return true;
}

// Waits until the kernel's output queue has gone to the line; false when the deadline passed.
bool SerialPort::outputQueueEmptied(Clock::time_point deadline) const
{
    for (;;) {
        int queued = 0;
        if (::ioctl(m_port.handle(), TIOCOUTQ, &queued) != 0)
            return false;
        if (queued == 0)
            return true;
        const auto now = Clock::now();
        if (now >= deadline)
            return false;
        const Clock::duration untilSent = std::max<Clock::duration>(lineTime(queued), 1ms);
        std::this_thread::sleep_for(std::min<Clock::duration>(untilSent, deadline - now));
    }
}

// Discards the cycle's bytes. Bytes left in the queue would hold the close in the kernel for
// its closing wait (30 s by default) or, on a device that never drains, for good.
void SerialPort::giveUp()
{
    m_port.clear(QSerialPort::Output);
    m_gaveUp = true;
}

} // namespace koltar
