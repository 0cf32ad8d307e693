#pragma once

// The continuous group stream of a transmitter on air: from its start, every
// group at its due time (see group_schedule.h), in the order of
// GroupSequence, drawn from what the Transmitter has on air at that moment
// and the PS frame of the group's own time. Wake-ups up to a second late send
// every group that has fallen due, so the count of groups matches the time
// since the start; after a longer gap (the machine suspended, the process
// stopped) the stream goes on from the moment it wakes, as a transmitter does,
// instead of sending the missed groups at once.

#include "encoder/core/group_sequence.h"
#include "encoder/core/station_groups.h"

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>

namespace koltar::encoder {

class Transmitter;

class GroupStream : public QObject
{
    Q_OBJECT

public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    // `now` is the steady clock but for tests that drive time themselves.
    explicit GroupStream(const Transmitter &transmitter, Now now = Clock::now,
                         QObject *parent = nullptr);

    // Sends group 0 and keeps sending from then on.
    void start();
    // Sends the groups that are due by now; the timer calls it.
    void sendDue();
    qint64 sentCount() const { return m_sent; }

signals:
    void groupsSent(const QList<koltar::rds::Group> &groups);

private:
    const Transmitter &m_transmitter;
    Now m_now;
    Clock::time_point m_start;
    qint64 m_sent = 0;
    GroupSequence m_sequence;
    QTimer m_timer;
};

} // namespace koltar::encoder
