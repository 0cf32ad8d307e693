#pragma once

// What goes on air: steps the PS through its display frames at the DS speed,
// counted on its clock from the moment the PS arrived, so that the frame of
// any moment is known (frameAt) and the display never drifts. The continuous
// stream (GroupStream) draws its groups from the state and the frame of each
// group's time. For short records of changes, a new state also hands out a
// whole cycle (0A for the PS frame, 2A for the radiotext, and 4A when a clock
// time just arrived), and each later PS step the four 0A groups of the new
// frame.

#include "encoder/core/log_entry.h"
#include "encoder/core/station_groups.h"
#include "encoder/core/station_state.h"

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>

namespace koltar::encoder {

class Transmitter : public QObject
{
    Q_OBJECT

public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    // `now` is the steady clock but for tests that drive time themselves.
    explicit Transmitter(Now now = Clock::now, QObject *parent = nullptr);

    const StationState &state() const { return m_state; }
    QByteArray frame() const { return m_frames.value(m_frameIndex); }
    int frameIndex() const { return int(m_frameIndex); }
    int frameCount() const { return int(m_frames.size()); }
    // The PS frame on the display at `time` (the first one before the PS came).
    QByteArray frameAt(Clock::time_point time) const;

public slots:
    // Takes the state after a log entry; failed commands change nothing.
    void follow(const koltar::encoder::LogEntry &entry);
    void setState(const koltar::encoder::StationState &state, bool clockReceived);

signals:
    void frameChanged(const QByteArray &frame);
    void groupsSent(const QList<koltar::rds::Group> &groups);
    // A TI command has just set the clock time.
    void clockTimeReceived();

private:
    qint64 stepsBy(Clock::time_point time) const;
    void step();
    void awaitNextStep();

    Now m_now;
    bool m_onAir = false; // a first state has been sent
    StationState m_state;
    QList<QByteArray> m_frames;
    Clock::time_point m_psSince; // when the display started from the first frame
    qint64 m_steps = 0; // steps taken since then
    qsizetype m_frameIndex = 0;
    QTimer m_stepTimer;
};

} // namespace koltar::encoder
