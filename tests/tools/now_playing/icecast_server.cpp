/*
 * Runs a real icecast2 as a child process and one ffmpeg per mount that sends it silence, for
 * tests to read from. start() writes the configuration, picks the port and waits for the server's
 * log line; it comes first, since the port goes into the URLs built here. startSource() logs a
 * mount in and keeps its process in m_sources until stopSource() or stop(). Titles and status go
 * over HTTP through get(), whose waits run the event loop, so the caller's timers and sockets go
 * on meanwhile.
 */
#include "icecast_server.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>
#include <unistd.h>

namespace {

// Shared by the configuration, ffmpeg's URL and the admin login. It goes into XML and a URL
// unescaped, so it must hold no character special to either.
const QString password = QStringLiteral("hackme");

} // namespace

bool IcecastServer::start()
{
    // Chosen once and kept over stop(), so that a restarted server answers at the URLs its clients
    // already hold.
    if (m_port == 0)
        m_port = freeLoopbackPort();
    // icecast2 refuses to run as root; it drops to nobody once its port is open.
    const QString owner = ::geteuid() == 0 ? QStringLiteral("<security><changeowner><user>nobody</user>"
                                                            "<group>nogroup</group></changeowner></security>")
                                           : QString();
    QFile config(m_folder.filePath(QStringLiteral("icecast.xml")));
    if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Both logs go to the process's own output, where start() and startSource() look for their
    // lines. The last arg() fills %3 and %4 in one pass, so a percent sign in the folder's path is
    // not taken for a placeholder.
    config.write(QStringLiteral(
                     "<icecast><hostname>localhost</hostname><location>test</location><admin>test@localhost</admin>"
                     "<limits><sources>8</sources></limits>"
                     "<authentication><source-password>%1</source-password><admin-user>admin</admin-user>"
                     "<admin-password>%1</admin-password></authentication>"
                     "<listen-socket><port>%2</port><bind-address>127.0.0.1</bind-address></listen-socket>"
                     "<paths><basedir>/usr/share/icecast2</basedir><logdir>%3</logdir>"
                     "<webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot></paths>"
                     "<logging><errorlog>-</errorlog><accesslog>-</accesslog><loglevel>3</loglevel></logging>%4"
                     "</icecast>\n")
                     .arg(password)
                     .arg(m_port)
                     .arg(m_folder.path(), owner)
                     .toUtf8());
    config.close();
    if (!m_icecast.start({QStringLiteral("-c"), config.fileName()}) || !m_icecast.waitForOutput("server started")) {
        m_error = m_icecast.error();
        return false;
    }
    return true;
}

void IcecastServer::stop()
{
    m_sources.clear();
    // icecast2 takes seconds to end on SIGTERM.
    m_icecast.kill();
}

QString IcecastServer::url(const QString &mount) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(mount);
}

bool IcecastServer::startMp3Source(const QString &mount, int kilobitsPerSecond)
{
    return startSource(mount, {QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), QStringLiteral("-b:a"),
                               QStringLiteral("%1k").arg(kilobitsPerSecond), QStringLiteral("-content_type"),
                               QStringLiteral("audio/mpeg"), QStringLiteral("-f"), QStringLiteral("mp3")});
}

bool IcecastServer::startOggSource(const QString &mount, const Song &tags)
{
    // Stream tags become the Vorbis comments that icecast reads; short pages bring them in soon.
    return startSource(mount, {QStringLiteral("-c:a"), QStringLiteral("libvorbis"), QStringLiteral("-metadata:s:a:0"),
                               QStringLiteral("artist=") + tags.artist, QStringLiteral("-metadata:s:a:0"),
                               QStringLiteral("title=") + tags.title, QStringLiteral("-content_type"),
                               QStringLiteral("application/ogg"), QStringLiteral("-page_duration"),
                               QStringLiteral("50000"), QStringLiteral("-f"), QStringLiteral("ogg")});
}

bool IcecastServer::startSource(const QString &mount, const QStringList &encoding)
{
    // Icecast refuses a second source on a mount in use, so the earlier one goes first.
    stopSource(mount);
    auto &source = m_sources[mount] = std::make_unique<OutsideProgram>(QStringLiteral("ffmpeg"), QStringLiteral("ffmpeg"));
    // -re sends the silence at playing speed, not as fast as it can be encoded. ffmpeg applies
    // options to the file named next, hence the encoding stands between the input and the URL.
    const QStringList arguments = QStringList {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                                               QStringLiteral("error"), QStringLiteral("-re"), QStringLiteral("-f"),
                                               QStringLiteral("lavfi"), QStringLiteral("-i"),
                                               QStringLiteral("anullsrc=r=44100:cl=stereo"), QStringLiteral("-ice_name"),
                                               QStringLiteral("Radio X")} +
                                  encoding +
                                  QStringList {QStringLiteral("icecast://source:%1@127.0.0.1:%2%3")
                                                   .arg(password)
                                                   .arg(m_port)
                                                   .arg(mount)};
    const QByteArray loggedIn = "Source logging in at mountpoint \"" + mount.toUtf8() + '"';
    // The output may hold logins of earlier sources, so a further one is counted: after one login
    // on /live, this is 1 and the wait is for 2.
    const qsizetype before = m_icecast.output().count(loggedIn);
    // The wait also ends when ffmpeg exits, to fail without sitting out the 10 s; isRunning() is
    // then asked again to tell that from a login.
    if (!source->start(arguments) ||
        !QTest::qWaitFor([&] { return m_icecast.output().count(loggedIn) > before || !source->isRunning(); }, 10000) ||
        !source->isRunning()) {
        m_error = source->error().isEmpty() ? QString::fromUtf8(source->output()) : source->error();
        return false;
    }
    return true;
}

void IcecastServer::stopSource(const QString &mount)
{
    m_sources.erase(mount);
}

bool IcecastServer::setSong(const QString &mount, const QString &song, bool withCharset)
{
    // Both texts are encoded, so an & in a song does not end its parameter. They must go in with
    // one arg() call: /live becomes %2Flive, and a separate call for the song would replace that
    // %2.
    const QString path = QStringLiteral("/admin/metadata?mode=updinfo%1&mount=%2&song=%3")
                             .arg(withCharset ? QStringLiteral("&charset=UTF-8") : QString())
                             .arg(QString::fromLatin1(QUrl::toPercentEncoding(mount)),
                                  QString::fromLatin1(QUrl::toPercentEncoding(song)));
    // get() hands on no status code, so the text tells success; a timeout gives an empty body and
    // thus false.
    return get(path, true).contains("Metadata update successful");
}

bool IcecastServer::waitForStatus(const QString &mount, const QByteArray &part)
{
    return QTest::qWaitFor([&] { return get(QStringLiteral("/status-json.xsl?mount=") + mount, false).contains(part); },
                           10000);
}

QByteArray IcecastServer::get(const QString &path, bool asAdmin)
{
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(url(QString()) + path));
    if (asAdmin) {
        const QByteArray credentials = "admin:" + password.toUtf8();
        // Sent with the request itself, without waiting for a 401 challenge.
        request.setRawHeader("Authorization", "Basic " + credentials.toBase64());
    }
    QNetworkReply *reply = network.get(request);
    const QByteArray body = QTest::qWaitFor([&] { return reply->isFinished(); }, 5000) ? reply->readAll() : QByteArray();
    delete reply;
    return body;
}
