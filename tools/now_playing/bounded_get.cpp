#include "tools/now_playing/bounded_get.h"

#include <QSslSocket>
#include <QTcpSocket>

namespace koltar {

namespace {

constexpr qint64 piece = 64 * 1024;

QString seconds(std::chrono::milliseconds time)
{
    return QString::number(std::chrono::duration<double>(time).count(), 'g', 3) + QStringLiteral(" s");
}

} // namespace

BoundedGet::BoundedGet(const QUrl &url, Limits limits, QObject *parent)
    : QObject(parent), m_url(url), m_limits(limits)
{
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this,
            [this] { finish(QStringLiteral("no whole answer within ") + seconds(m_limits.deadline)); });
    m_readOn.setSingleShot(true);
    connect(&m_readOn, &QTimer::timeout, this, &BoundedGet::readSome);
}

BoundedGet::~BoundedGet()
{
    if (m_socket)
        m_socket->disconnect(this);
}

void BoundedGet::start()
{
    const bool secure = m_url.scheme() == QLatin1StringView("https");
    m_socket = secure ? std::make_unique<QSslSocket>() : std::make_unique<QTcpSocket>();
    m_socket->setReadBufferSize(piece);
    connect(m_socket.get(), &QTcpSocket::readyRead, this, &BoundedGet::readSome);
    connect(m_socket.get(), &QTcpSocket::disconnected, this, &BoundedGet::connectionEnded);
    connect(m_socket.get(), &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::RemoteHostClosedError)
            return connectionEnded();
        finish(m_socket->errorString());
    });
    m_deadline.start(m_limits.deadline);
    const quint16 port = static_cast<quint16>(m_url.port(secure ? 443 : 80));
    if (secure) {
        auto *tls = static_cast<QSslSocket *>(m_socket.get());
        connect(tls, &QSslSocket::encrypted, this, &BoundedGet::sendRequest);
        tls->connectToHostEncrypted(m_url.host(), port);
    } else {
        connect(m_socket.get(), &QTcpSocket::connected, this, &BoundedGet::sendRequest);
        m_socket->connectToHost(m_url.host(), port);
    }
}

void BoundedGet::sendRequest()
{
    QByteArray request = "GET " + m_url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (m_url.path().isEmpty())
        request += '/';
    request += " HTTP/1.0\r\nHost: " + m_url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveUserInfo | QUrl::RemovePath |
                                                        QUrl::RemoveQuery | QUrl::RemoveFragment)
                                         .mid(2);
    request += "\r\nUser-Agent: koltar-send\r\nAccept: application/json\r\nConnection: close\r\n";
    if (!m_url.userName().isEmpty()) {
        const QByteArray credentials = (m_url.userName() + u':' + m_url.password()).toUtf8();
        request += "Authorization: Basic " + credentials.toBase64() + "\r\n";
    }
    m_socket->write(request + "\r\n");
}

// One piece at a time: a server that floods holds up nothing else.
void BoundedGet::readSome()
{
    if (m_finished)
        return;
    const QByteArray bytes = m_socket->read(piece);
    if (!m_inBody) {
        m_head += bytes;
        if (!takeHeaders())
            return;
    } else {
        m_body += bytes;
    }
    if (m_body.size() > m_limits.bodyBytes)
        return finish(QStringLiteral("an answer of more than %1 bytes").arg(m_limits.bodyBytes));
    if (m_length >= 0 && m_body.size() >= m_length) {
        m_body.truncate(m_length);
        return finish();
    }
    if (m_socket->bytesAvailable() > 0)
        m_readOn.start(0);
}

// Moves what follows the headers into the body once they are whole; false when the answer
// is done with (refused) or the headers are not whole yet.
bool BoundedGet::takeHeaders()
{
    const qsizetype end = m_head.indexOf("\r\n\r\n");
    if (end < 0) {
        if (m_head.size() > m_limits.headerBytes) {
            finish(QStringLiteral("headers of more than %1 bytes").arg(m_limits.headerBytes));
            return false;
        }
        if (m_socket->bytesAvailable() > 0)
            m_readOn.start(0);
        return false;
    }
    if (end > m_limits.headerBytes) {
        finish(QStringLiteral("headers of more than %1 bytes").arg(m_limits.headerBytes));
        return false;
    }
    const QList<QByteArray> lines = m_head.left(end).split('\n');
    const QList<QByteArray> status = lines.constFirst().trimmed().split(' ');
    if (status.size() < 2 || !status[0].startsWith("HTTP/1.")) {
        finish(QStringLiteral("no HTTP answer"));
        return false;
    }
    if (status[1] != "200") {
        finish(QStringLiteral("the server answered %1").arg(QString::fromLatin1(lines.constFirst().trimmed()).left(80)));
        return false;
    }
    for (const QByteArray &line : lines.mid(1)) {
        const qsizetype colon = line.indexOf(':');
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            bool ok = false;
            m_length = value.toLongLong(&ok);
            if (!ok || m_length < 0) {
                finish(QStringLiteral("a Content-Length that is no number"));
                return false;
            }
        } else if (name == "transfer-encoding" && value.toLower() != "identity") {
            // Not for an HTTP/1.0 request: a server that sends it anyway is not understood.
            finish(QStringLiteral("a %1 answer to HTTP/1.0").arg(QString::fromLatin1(value).left(40)));
            return false;
        }
    }
    if (m_length > m_limits.bodyBytes) {
        finish(QStringLiteral("an answer of more than %1 bytes").arg(m_limits.bodyBytes));
        return false;
    }
    m_inBody = true;
    m_body = m_head.mid(end + 4);
    m_head.clear();
    return true;
}

void BoundedGet::connectionEnded()
{
    if (m_finished)
        return;
    // What is still buffered (a piece at most) belongs to the answer.
    if (m_socket->bytesAvailable() > 0)
        readSome();
    if (m_finished)
        return;
    if (!m_inBody)
        return finish(QStringLiteral("the server closed the connection before its answer"));
    if (m_length >= 0 && m_body.size() < m_length)
        return finish(QStringLiteral("the server closed the connection in the middle of its answer"));
    finish();
}

void BoundedGet::finish(const QString &error)
{
    if (m_finished)
        return;
    m_finished = true;
    m_error = error;
    if (!error.isEmpty())
        m_body.clear();
    m_deadline.stop();
    m_readOn.stop();
    m_socket->disconnect(this);
    m_socket->abort();
    // Later: the one who asked may delete this object in its slot.
    QMetaObject::invokeMethod(this, &BoundedGet::finished, Qt::QueuedConnection);
}

} // namespace koltar
#include "moc_bounded_get.cpp"
