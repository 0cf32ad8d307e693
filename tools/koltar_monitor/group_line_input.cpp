#include "tools/koltar_monitor/group_line_input.h"

#include "rds/hex_line.h"
#include "tools/koltar_monitor/reconnection.h"
#include "tools/koltar_monitor/stream_source.h"

#include <QFile>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace koltar {

namespace {

// A group line with a time stamp after it is well under this.
constexpr qsizetype longestLine = 256;
// Blank lines, a CR LF among them, are skipped: any end will do.
constexpr LineRules groupLines {LineEnd::CarriageReturn | LineEnd::LineFeed | LineEnd::CarriageReturnLineFeed,
                                Overlong::Drop, longestLine};
constexpr qint64 lineBytesATurn = 16 * 1024;
constexpr InputBounds streamBounds {.chunk = lineBytesATurn, .turn = lineBytesATurn};
constexpr auto connectDeadline = std::chrono::seconds(5);

// A peer far away may vanish without a word (a link down, a machine off): the kernel asks
// after 10 s of silence and gives up after three unanswered tries 5 s apart.
void askWhileSilent(QTcpSocket &socket)
{
    socket.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    const int descriptor = int(socket.socketDescriptor());
    const int idle = 10, interval = 5, count = 3;
    ::setsockopt(descriptor, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(descriptor, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(descriptor, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}

} // namespace

GroupLineInput::GroupLineInput(const QString &source, Sink sink, QObject *parent)
    : QObject(parent), m_source(source), m_sink(std::move(sink)), m_lines(groupLines)
{
}

// A socket says it disconnected as it is destroyed: nothing is read of it then.
GroupLineInput::~GroupLineInput()
{
    if (m_socket)
        m_socket->disconnect();
}

std::optional<QString> GroupLineInput::start()
{
    if (m_source == QLatin1StringView("-")) {
        startStream(NonBlockingInput::borrowing(STDIN_FILENO, streamBounds), QStringLiteral("standard input"));
        return std::nullopt;
    }
    if (m_source.startsWith(QLatin1StringView("tcp://"), Qt::CaseInsensitive)) {
        const QUrl url(m_source);
        if (!url.isValid() || url.host().isEmpty() || url.port() <= 0 || (!url.path().isEmpty() && url.path() != QLatin1StringView("/"))) {
            return QStringLiteral("\"%1\" is no tcp://HOST:PORT").arg(m_source);
        }
        m_host = url.host();
        m_port = quint16(url.port());
        m_reconnection = std::make_unique<Reconnection>(m_source, [this] { connectSocket(); });
        m_connectDeadline.setSingleShot(true);
        connect(&m_connectDeadline, &QTimer::timeout, this, [this] {
            socketLost(QStringLiteral("%1 did not answer in %2 s").arg(m_source).arg(connectDeadline.count()));
        });
        connect(m_reconnection.get(), &Reconnection::note, this, &GroupLineInput::note);
        connectSocket();
        return std::nullopt;
    }
    if (namesStream(m_source)) {
        QString error;
        FileDescriptor descriptor = openStream(m_source, error);
        if (!descriptor)
            return error;
        startStream(std::make_unique<NonBlockingInput>(std::move(descriptor), streamBounds),
                    QStringLiteral("\"%1\"").arg(m_source));
        return std::nullopt;
    }
    auto file = std::make_unique<QFile>(m_source);
    if (!file->open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read \"%1\": %2").arg(m_source, file->errorString());
    m_file = std::move(file);
    QTimer::singleShot(0, this, &GroupLineInput::readFile);
    return std::nullopt;
}

void GroupLineInput::startStream(std::unique_ptr<NonBlockingInput> reader, const QString &name)
{
    m_stream = std::move(reader);
    m_streamName = name;
    connect(m_stream.get(), &NonBlockingInput::received, this,
            [this](QByteArrayView bytes) { take(bytes.data(), bytes.size()); });
    connect(m_stream.get(), &NonBlockingInput::ended, this, &GroupLineInput::streamEnded);
}

void GroupLineInput::end(const QString &why, bool failed)
{
    if (std::exchange(m_ended, true))
        return;
    takeUnfinished();
    emit ended(why, failed);
}

void GroupLineInput::readFile()
{
    char bytes[lineBytesATurn];
    const qint64 read = m_file->read(bytes, sizeof bytes);
    if (read > 0) {
        take(bytes, read);
        QTimer::singleShot(0, this, &GroupLineInput::readFile);
        return;
    }
    end(read == 0 ? QStringLiteral("the end of \"%1\"").arg(m_source)
                  : QStringLiteral("cannot read \"%1\": %2").arg(m_source, m_file->errorString()),
        read < 0);
}

void GroupLineInput::streamEnded(int error, const QString &words)
{
    end(error == 0 ? QStringLiteral("%1 ended").arg(m_streamName)
                   : QStringLiteral("cannot read %1: %2").arg(m_streamName, words),
        error != 0);
}

// A new socket for each try: nothing of the last connection comes with it.
void GroupLineInput::connectSocket()
{
    m_socket = std::make_unique<QTcpSocket>();
    m_socket->setReadBufferSize(lineBytesATurn);
    connect(m_socket.get(), &QTcpSocket::connected, this, [this] {
        m_connectDeadline.stop();
        askWhileSilent(*m_socket);
    });
    connect(m_socket.get(), &QTcpSocket::readyRead, this, &GroupLineInput::readSocket);
    connect(m_socket.get(), &QTcpSocket::disconnected, this, &GroupLineInput::readSocket);
    connect(m_socket.get(), &QTcpSocket::errorOccurred, this, [this] {
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            socketLost(QStringLiteral("%1: %2").arg(m_source, m_socket->errorString()));
    });
    m_connectDeadline.start(connectDeadline);
    m_socket->connectToHost(m_host, m_port);
}

// A stretch a turn, what came before a close as well; then the next connection.
void GroupLineInput::readSocket()
{
    if (!m_socket)
        return;
    if (m_socket->isOpen()) {
        char bytes[lineBytesATurn];
        const qint64 read = m_socket->read(bytes, sizeof bytes);
        if (read > 0)
            take(bytes, read);
        if (m_socket->bytesAvailable() > 0) {
            QTimer::singleShot(0, this, &GroupLineInput::readSocket);
            return;
        }
    }
    if (m_socket->state() == QAbstractSocket::UnconnectedState)
        socketLost(QStringLiteral("%1 closed the connection").arg(m_source));
}

// The last line may lack its line feed, as at the end of a file; the next connection starts
// a line of its own.
void GroupLineInput::socketLost(const QString &why)
{
    takeUnfinished();
    m_connectDeadline.stop();
    m_socket->disconnect();
    m_socket->abort();
    m_socket.release()->deleteLater();
    m_reconnection->lost(why);
}

void GroupLineInput::take(const char *bytes, qint64 size)
{
    for (const SplitLine &split : m_lines.feed(QByteArrayView(bytes, size))) {
        if (split.overlong)
            ignore();
        else if (!split.bytes.isEmpty())
            line(split.bytes);
    }
}

// A last line without its end still counts, unless it was too long.
void GroupLineInput::takeUnfinished()
{
    const auto rest = m_lines.unfinished();
    if (rest && !rest->overlong && !rest->bytes.isEmpty())
        line(rest->bytes);
}

void GroupLineInput::line(const QByteArray &text)
{
    if (const auto group = rds::parseGroupHexLine(text)) {
        if (m_reconnection)
            m_reconnection->delivered();
        m_sink(*group);
        return;
    }
    ignore();
}

void GroupLineInput::ignore()
{
    if (m_ignored++ == 0)
        emit note(QStringLiteral("lines that are no group are ignored"));
}

std::optional<QString> GroupLineInput::neverReached() const
{
    return m_reconnection ? m_reconnection->neverReached() : std::nullopt;
}

} // namespace koltar
#include "moc_group_line_input.cpp"
