#include "encoder/core/group_stream.h"

#include "encoder/core/group_schedule.h"
#include "encoder/core/transmitter.h"

#include <algorithm>

namespace koltar::encoder {

namespace {

// Later than this, the groups due were missed rather than delayed.
constexpr std::chrono::seconds resumeAfter {1};

} // namespace

GroupStream::GroupStream(const Transmitter &transmitter, Now now, QObject *parent)
    : QObject(parent), m_transmitter(transmitter), m_now(std::move(now))
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &GroupStream::sendDue);
    connect(&transmitter, &Transmitter::clockTimeReceived, this,
            [this] { m_sequence.queueClockTime(); });
}

void GroupStream::start()
{
    m_start = m_now();
    m_sent = 0;
    sendDue();
}

void GroupStream::sendDue()
{
    const Clock::time_point now = m_now();
    if (now - (m_start + groupDueAfter(m_sent)) > resumeAfter)
        m_start = now - groupDueAfter(m_sent);
    const qint64 due = groupsDueWithin(now - m_start);
    QList<rds::Group> groups;
    for (; m_sent < due; ++m_sent) {
        const QByteArray frame = m_transmitter.frameAt(m_start + groupDueAfter(m_sent));
        groups.append(m_sequence.next(m_transmitter.state(), frame));
    }
    if (!groups.isEmpty())
        emit groupsSent(groups);
    // Rounded up: a wake-up a little early would only find nothing due.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(
        m_start + groupDueAfter(m_sent) - m_now());
    m_timer.start(std::max(wait, std::chrono::milliseconds::zero()));
}

} // namespace koltar::encoder
#include "moc_group_stream.cpp"
