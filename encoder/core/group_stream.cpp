#include "encoder/core/group_stream.h"

#include "encoder/core/group_schedule.h"
#include "encoder/core/transmitter.h"

#include <algorithm>

namespace koltar::encoder {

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
    const qint64 due = groupsDueWithin(m_now() - m_start);
    QList<RdsGroup> groups;
    for (; m_sent < due; ++m_sent)
        groups.append(m_sequence.next(m_transmitter.state(), m_transmitter.frame()));
    if (!groups.isEmpty())
        emit groupsSent(groups);
    // Rounded up: a wake-up a little early would only find nothing due.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(
        m_start + groupDueAfter(m_sent) - m_now());
    m_timer.start(std::max(wait, std::chrono::milliseconds::zero()));
}

} // namespace koltar::encoder
