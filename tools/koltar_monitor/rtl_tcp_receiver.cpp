#include "tools/koltar_monitor/rtl_tcp_receiver.h"

#include "platform/printable_bytes.h"
#include "tools/koltar_monitor/reconnection.h"

#include <QTcpSocket>
#include <QtEndian>

namespace koltar {

namespace {

using namespace std::chrono_literals;

constexpr qsizetype greetingBytes = 12;
// About 30 ms of signal a turn; the socket holds eight of them at most.
constexpr qint64 chunkBytes = 64 * 1024;
constexpr qint64 readBufferBytes = 8 * chunkBytes;
// Kept full this long, the buffer shows a stream faster than its demodulation.
constexpr qint64 behindMs = 1000;
constexpr auto greetingDeadline = 5s;
// A dongle sends its rate without pause: a fifth of it in a window is a server that drips.
constexpr auto progressWindow = 5s;
constexpr qint64 leastBytesAWindow = qint64(2 * rds::RtlIqRate);
// A connection that gave a second of signal has come back; less is a server that only greets.
constexpr qint64 signalDelivered = qint64(2 * rds::RtlIqRate);
constexpr qint64 dropSaidEveryMs = 60 * 1000;

enum Command : char { SetFrequency = 0x01, SetSampleRate = 0x02, SetGainMode = 0x03, SetGain = 0x04, SetCorrection = 0x05 };

void append(QByteArray &commands, Command id, std::uint32_t parameter)
{
    char bytes[5] = {id};
    qToBigEndian(parameter, bytes + 1);
    commands.append(bytes, 5);
}

QString tunerName(std::uint32_t tuner)
{
    static const char *const names[] = {"an unknown tuner", "E4000", "FC0012", "FC0013", "FC2580", "R820T", "R828D"};
    return tuner < std::size(names) ? QString::fromLatin1(names[tuner]) : QStringLiteral("tuner %1").arg(tuner);
}

} // namespace

QByteArray rtlTcpCommands(const RtlTcpSetup &setup)
{
    const rds::FmDemodulator fm;
    QByteArray commands;
    append(commands, SetSampleRate, std::uint32_t(rds::RtlIqRate));
    append(commands, SetFrequency, setup.frequency + std::uint32_t(fm.tuningOffset()));
    if (setup.ppm)
        append(commands, SetCorrection, std::uint32_t(*setup.ppm));
    append(commands, SetGainMode, setup.gainTenths ? 1 : 0);
    if (setup.gainTenths)
        append(commands, SetGain, std::uint32_t(*setup.gainTenths));
    return commands;
}

RtlTcpReceiver::RtlTcpReceiver(RtlTcpSetup setup, Sink sink, QObject *parent)
    : QObject(parent), m_setup(std::move(setup)), m_sink(std::move(sink)), m_chunk(chunkBytes)
{
    m_reconnection = std::make_unique<Reconnection>(peer(), [this] { connectSocket(); });
    connect(m_reconnection.get(), &Reconnection::note, this, &RtlTcpReceiver::note);
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        lost(m_socket->state() == QAbstractSocket::ConnectedState
                 ? QStringLiteral("%1 sent no greeting in %2 s").arg(peer()).arg(greetingDeadline.count())
                 : QStringLiteral("%1 did not answer in %2 s").arg(peer()).arg(greetingDeadline.count()));
    });
    connect(&m_progress, &QTimer::timeout, this, &RtlTcpReceiver::checkProgress);
}

// A socket says it disconnected as it is destroyed: nothing is read of it then.
RtlTcpReceiver::~RtlTcpReceiver()
{
    if (m_socket)
        m_socket->disconnect();
}

QString RtlTcpReceiver::peer() const
{
    return QStringLiteral("rtl_tcp at %1:%2").arg(m_setup.host).arg(m_setup.port);
}

void RtlTcpReceiver::start()
{
    connectSocket();
}

void RtlTcpReceiver::connectSocket()
{
    m_greeted = false;
    m_taken = m_takenAtLastLook = 0;
    m_fullSince.invalidate();
    m_fm.restart();
    m_socket = std::make_unique<QTcpSocket>();
    m_socket->setReadBufferSize(readBufferBytes);
    connect(m_socket.get(), &QTcpSocket::readyRead, this, [this] { m_greeted ? scheduleRead() : readGreeting(); });
    connect(m_socket.get(), &QTcpSocket::disconnected, this,
            [this] { lost(QStringLiteral("%1 closed the connection").arg(peer())); });
    connect(m_socket.get(), &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        lost(error == QAbstractSocket::RemoteHostClosedError ? QStringLiteral("%1 closed the connection").arg(peer())
                                                             : QStringLiteral("%1: %2").arg(peer(), m_socket->errorString()));
    });
    m_deadline.start(greetingDeadline);
    m_socket->connectToHost(m_setup.host, m_setup.port);
}

void RtlTcpReceiver::readGreeting()
{
    if (m_socket->bytesAvailable() < greetingBytes)
        return;
    const QByteArray greeting = m_socket->read(greetingBytes);
    if (!greeting.startsWith("RTL0")) {
        m_deadline.stop();
        m_socket->disconnect();
        m_socket->abort();
        emit refused(QStringLiteral("%1 is no rtl_tcp server: it greeted with \"%2\"")
                         .arg(peer(), QString::fromLatin1(printableBytes(greeting))));
        return;
    }
    m_deadline.stop();
    m_greeted = true;
    if (!std::exchange(m_tunerSaid, true)) {
        emit note(QStringLiteral("%1: %2, %3 gains")
                      .arg(peer(), tunerName(qFromBigEndian<std::uint32_t>(greeting.constData() + 4)))
                      .arg(qFromBigEndian<std::uint32_t>(greeting.constData() + 8)));
    }
    m_socket->write(rtlTcpCommands(m_setup));
    m_progress.start(progressWindow);
    scheduleRead();
}

void RtlTcpReceiver::scheduleRead()
{
    if (std::exchange(m_readScheduled, true))
        return;
    QTimer::singleShot(0, this, &RtlTcpReceiver::readSome);
}

// A chunk a turn: the timers, a stop and the socket's own reading come between two.
void RtlTcpReceiver::readSome()
{
    m_readScheduled = false;
    if (!m_socket || !m_greeted || !m_socket->isOpen())
        return;
    dropWhenBehind();
    const qint64 read = m_socket->read(reinterpret_cast<char *>(m_chunk.data()), chunkBytes);
    if (read <= 0)
        return;
    m_taken += read;
    m_mpx.clear();
    m_fm.feed(std::span(m_chunk).first(std::size_t(read)), m_mpx);
    m_sink(m_mpx);
    if (m_taken >= signalDelivered)
        m_reconnection->delivered();
    if (m_socket && m_socket->bytesAvailable() > 0)
        scheduleRead();
}

// What waits is let go, in whole samples, so that the next read is the stream's present.
void RtlTcpReceiver::dropWhenBehind()
{
    if (m_socket->bytesAvailable() < readBufferBytes) {
        m_fullSince.invalidate();
        return;
    }
    if (!m_fullSince.isValid()) {
        m_fullSince.start();
        return;
    }
    if (m_fullSince.elapsed() < behindMs)
        return;
    m_fullSince.invalidate();
    const qint64 dropped = m_socket->skip(m_socket->bytesAvailable() & ~qint64(1));
    m_taken += dropped;
    m_dropped += dropped / 2;
    if (m_dropSaidAt.isValid() && m_dropSaidAt.elapsed() < dropSaidEveryMs)
        return;
    m_dropSaidAt.start();
    emit note(QStringLiteral("%1 sends faster than it is demodulated: %2 s of its signal dropped so far")
                  .arg(peer())
                  .arg(double(m_dropped) / rds::RtlIqRate, 0, 'f', 1));
}

void RtlTcpReceiver::checkProgress()
{
    const qint64 came = m_taken - m_takenAtLastLook;
    m_takenAtLastLook = m_taken;
    if (came >= leastBytesAWindow || m_socket->bytesAvailable() >= readBufferBytes)
        return;
    lost(QStringLiteral("%1 sent %2 bytes of IQ in %3 s, a dongle %4")
             .arg(peer())
             .arg(came)
             .arg(progressWindow.count())
             .arg(qint64(2 * rds::RtlIqRate * double(progressWindow.count()))));
}

void RtlTcpReceiver::lost(const QString &why)
{
    if (!m_socket)
        return;
    m_deadline.stop();
    m_progress.stop();
    m_socket->disconnect();
    m_socket->abort();
    m_socket.release()->deleteLater();
    m_reconnection->lost(why);
}

std::optional<QString> RtlTcpReceiver::neverReached() const
{
    return m_reconnection->neverReached();
}

} // namespace koltar
#include "moc_rtl_tcp_receiver.cpp"
