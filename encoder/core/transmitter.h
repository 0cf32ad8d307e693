#pragma once

// What goes on air: steps the PS through its display frames at the DS speed.
// The continuous stream (GroupStream) draws its groups from the state and
// frame of each moment. For short records of changes, a new state also hands
// out a whole cycle (0A for the PS frame, 2A for the radiotext, and 4A when a
// clock time just arrived), and each later PS step the four 0A groups of the
// new frame.

#include "encoder/core/log_entry.h"
#include "encoder/core/rds_groups.h"
#include "encoder/core/station_state.h"

#include <QObject>
#include <QTimer>

namespace koltar::encoder {

class Transmitter : public QObject
{
    Q_OBJECT

public:
    explicit Transmitter(QObject *parent = nullptr);

    const StationState &state() const { return m_state; }
    QByteArray frame() const { return m_frames.value(m_frameIndex); }
    int frameIndex() const { return int(m_frameIndex); }
    int frameCount() const { return int(m_frames.size()); }

public slots:
    // Takes the state after a log entry; failed commands change nothing.
    void follow(const koltar::encoder::LogEntry &entry);
    void setState(const koltar::encoder::StationState &state, bool clockReceived);

signals:
    void frameChanged(const QByteArray &frame);
    void groupsSent(const QList<koltar::encoder::RdsGroup> &groups);
    // A TI command has just set the clock time.
    void clockTimeReceived();

private:
    void step();

    bool m_onAir = false; // a first state has been sent
    StationState m_state;
    QList<QByteArray> m_frames;
    qsizetype m_frameIndex = 0;
    QTimer m_stepTimer;
};

} // namespace koltar::encoder
