#include "tools/now_playing/icecast_source.h"

#include <QNetworkReply>
#include <QNetworkRequest>

namespace koltar {

namespace {

// A server's whole status is a few kilobytes a mount.
constexpr qint64 largestStatus = 1024 * 1024;
constexpr std::chrono::milliseconds longestRequest{10000};

} // namespace

IcecastSource::IcecastSource(IcecastSetup setup, QObject *parent) : NowPlayingSource(parent), m_setup(std::move(setup))
{
    // The next poll counts from the end of the last one, so requests never pile up.
    m_poll.setSingleShot(true);
    m_poll.setInterval(m_setup.pollEvery);
    connect(&m_poll, &QTimer::timeout, this, &IcecastSource::poll);
}

bool IcecastSource::start()
{
    poll();
    return true;
}

void IcecastSource::poll()
{
    QNetworkRequest request(m_setup.mount.statusUrl);
    request.setTransferTimeout(static_cast<int>(std::min(m_setup.pollEvery * 2, longestRequest).count()));
    QNetworkReply *reply = m_network.get(request);
    m_tooLarge = false;
    connect(reply, &QNetworkReply::downloadProgress, reply, [this, reply](qint64 received) {
        if (received > largestStatus) {
            m_tooLarge = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { read(reply); });
}

void IcecastSource::read(QNetworkReply *reply)
{
    reply->deleteLater();
    m_poll.start();
    if (reply->error() != QNetworkReply::NoError) {
        return trouble(m_tooLarge ? QStringLiteral("a status of more than %1 bytes").arg(largestStatus)
                           : reply->errorString());
    }
    const auto now = nowPlayingInStatus(reply->readAll(), m_setup.mount.mount);
    if (const auto *error = std::get_if<QString>(&now))
        return trouble(*error);
    if (m_troubleSaid)
        emit note(QStringLiteral("%1 read again").arg(m_setup.mount.statusUrl.toDisplayString()));
    m_troubleSaid = false;
    publish(std::get<NowPlaying>(now));
}

void IcecastSource::trouble(const QString &why)
{
    if (!m_troubleSaid) {
        emit note(QStringLiteral("%1: %2; trying again at each poll")
                      .arg(m_setup.mount.statusUrl.toDisplayString(), why));
        m_troubleSaid = true;
    }
    // A server that cannot be read is no stream on the air.
    publish(NowPlaying {});
}

} // namespace koltar
