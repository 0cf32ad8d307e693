#include "mpd_server.h"

#include <QDeadlineTimer>
#include <QFile>
#include <algorithm>
#include <cstring>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTest>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Blocking, as the test's own hand on mpd.
class MpdClient
{
public:
    explicit MpdClient(quint16 port)
    {
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        m_greeted = m_socket.waitForConnected(5000) && readLine().startsWith("OK MPD");
    }

    QByteArrayList command(const QByteArray &command)
    {
        QByteArrayList reply;
        if (!m_greeted)
            return reply;
        m_socket.write(command + '\n');
        for (QByteArray line = readLine(); !line.isNull(); line = readLine()) {
            reply << line;
            if (line == "OK" || line.startsWith("ACK"))
                break;
        }
        return reply;
    }

private:
    // The next line; null when none came whole within 10 s.
    QByteArray readLine()
    {
        const QDeadlineTimer deadline(10000);
        while (!m_received.contains('\n')) {
            if (deadline.hasExpired() || !m_socket.waitForReadyRead(int(deadline.remainingTime())))
                return {};
            m_received += m_socket.readAll();
        }
        const qsizetype end = m_received.indexOf('\n');
        QByteArray line = m_received.left(end);
        m_received.remove(0, end + 1);
        return line.isNull() ? QByteArray("") : line;
    }

    QTcpSocket m_socket;
    QByteArray m_received;
    bool m_greeted = false;
};

} // namespace

MpdServer::MpdServer(QString musicFolder) : m_musicFolder(std::move(musicFolder)) {}

bool MpdServer::start()
{
    if (m_port == 0)
        m_port = freeLoopbackPort();
    QFile config(m_folder.filePath(QStringLiteral("mpd.conf")));
    if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    config.write(QStringLiteral("music_directory \"%1\"\n"
                                "db_file \"%2/database\"\n"
                                "log_file \"/dev/null\"\n"
                                "bind_to_address \"127.0.0.1\"\n"
                                "port \"%3\"\n"
                                // Anyone may do anything; the password is there to be checked.
                                "password \"s\u00e9same@read,add,control,admin\"\n"
                                "default_permissions \"read,add,control,admin\"\n"
                                "audio_output {\n  type \"null\"\n  name \"silence\"\n}\n")
                     .arg(m_musicFolder, m_folder.path())
                     .arg(m_port)
                     .toUtf8());
    config.close();

    // mpd says READY=1 on this socket once it serves, as it tells systemd.
    const int notify = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(m_folder.filePath(QStringLiteral("notify")));
    QFile::remove(m_folder.filePath(QStringLiteral("notify")));
    std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
    if (::bind(notify, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(notify);
        m_error = QStringLiteral("no notify socket");
        return false;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("NOTIFY_SOCKET"), QFile::decodeName(path));
    bool ready = false;
    QSocketNotifier readable(notify, QSocketNotifier::Read);
    QObject::connect(&readable, &QSocketNotifier::activated, [&] {
        char message[256] = {};
        if (::recv(notify, message, sizeof message - 1, 0) > 0 && QByteArray(message).contains("READY=1"))
            ready = true;
    });
    const bool started = m_mpd.start({QStringLiteral("--no-daemon"), config.fileName()}, environment) &&
                         QTest::qWaitFor([&] { return ready || !m_mpd.isRunning(); }, 10000) && ready;
    ::close(notify);
    if (!started) {
        m_error = !m_mpd.error().isEmpty() ? m_mpd.error()
                                           : QStringLiteral("mpd did not start: ") + QString::fromUtf8(m_mpd.output());
        return false;
    }
    return waitUntilReady();
}

bool MpdServer::waitUntilReady()
{
    // The database is read once the update that mpd runs, or the one asked
    // for here, has ended: one connection, so that no end of it falls between.
    MpdClient client(m_port);
    client.command("update");
    for (int i = 0; i < 50; ++i) {
        const QByteArrayList status = client.command("status");
        if (status.isEmpty()) {
            m_error = QStringLiteral("mpd does not answer");
            return false;
        }
        if (std::none_of(status.begin(), status.end(), [](const QByteArray &line) { return line.startsWith("updating_db"); }))
            return true;
        client.command("idle update");
    }
    m_error = QStringLiteral("mpd's database update does not end");
    return false;
}

void MpdServer::stop()
{
    m_mpd.stop();
}

QByteArrayList MpdServer::command(const QByteArray &command)
{
    return MpdClient(m_port).command(command);
}
