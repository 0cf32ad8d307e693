#include "tools/now_playing/icecast_source.h"


namespace koltar {

namespace {

// A server's whole status is a few kilobytes a mount.
constexpr qint64 largestStatus = 1024 * 1024;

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
    BoundedGet::Limits limits;
    limits.bodyBytes = largestStatus;
    limits.deadline = std::min(m_setup.pollEvery * 2, m_setup.requestDeadline);
    m_request = std::make_unique<BoundedGet>(m_setup.mount.statusUrl, limits);
    connect(m_request.get(), &BoundedGet::finished, this, &IcecastSource::read);
    m_request->start();
}

void IcecastSource::read()
{
    // Gone once its signal is over.
    BoundedGet *request = m_request.release();
    request->deleteLater();
    m_poll.start();
    if (!request->error().isEmpty())
        return trouble(request->error());
    bool repaired = false;
    const auto now = nowPlayingInStatus(request->body(), m_setup.mount.mount, &repaired);
    if (const auto *error = std::get_if<QString>(&now))
        return trouble(*error);
    if (repaired) {
        if (const auto said = m_notes.pass(QStringLiteral("repaired"),
                                           QStringLiteral("the stream's tags were UTF-8 sent as Latin-1: repaired"),
                                           std::chrono::steady_clock::now()))
            emit note(*said);
    }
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
#include "moc_icecast_source.cpp"
