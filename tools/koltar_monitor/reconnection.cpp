#include "tools/koltar_monitor/reconnection.h"

#include <algorithm>

namespace koltar {

namespace {

using namespace std::chrono_literals;

constexpr auto firstPause = 1s;
constexpr auto longestPause = 60s;

} // namespace

std::chrono::seconds pauseBeforeTrying(std::chrono::seconds last, bool delivered)
{
    if (delivered || last == 0s)
        return firstPause;
    return std::min<std::chrono::seconds>(2 * last, longestPause);
}

Reconnection::Reconnection(QString peer, std::function<void()> tryAgain, QObject *parent)
    : QObject(parent), m_peer(std::move(peer))
{
    m_next.setSingleShot(true);
    connect(&m_next, &QTimer::timeout, this, std::move(tryAgain));
}

void Reconnection::lost(const QString &why)
{
    m_lastLoss = why;
    m_pause = pauseBeforeTrying(m_pause, std::exchange(m_delivered, false));
    m_next.start(m_pause);
    if (std::exchange(m_lossSaid, true))
        return;
    m_lostFor.start();
    emit note(QStringLiteral("%1; trying again, at most a minute apart").arg(why));
}

void Reconnection::delivered()
{
    m_delivered = m_everDelivered = true;
    if (!std::exchange(m_lossSaid, false))
        return;
    emit note(QStringLiteral("%1 is back after %2 s").arg(m_peer).arg(m_lostFor.elapsed() / 1000));
}

std::optional<QString> Reconnection::neverReached() const
{
    if (m_everDelivered)
        return std::nullopt;
    return m_lastLoss.isEmpty() ? QStringLiteral("%1 did not answer").arg(m_peer) : m_lastLoss;
}

} // namespace koltar
#include "moc_reconnection.cpp"
