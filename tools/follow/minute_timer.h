#pragma once

#include "platform/file_descriptor.h"

#include <QObject>
#include <QSocketNotifier>
#include <chrono>
#include <memory>

namespace koltar {

// Whatever tells that a new minute of the wall clock has begun.
class MinuteSource : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void newMinute();
};

// Fires at the start of every minute of the wall clock, once a minute: an
// absolute timer on the real-time clock, so a suspend or a change of the clock
// neither skips a minute nor fires twice in one. After a clock change or a
// resume it fires at once when the minute is another than the last one fired.
// `period` is a minute except in tests, which use a shorter one.
class MinuteTimer : public MinuteSource
{
    Q_OBJECT
public:
    explicit MinuteTimer(std::chrono::seconds period = std::chrono::minutes(1), QObject *parent = nullptr);
    ~MinuteTimer() override;

private:
    long long periodNow() const;
    void arm();
    void expired();

    std::chrono::seconds m_period;
    FileDescriptor m_timer;
    long long m_lastPeriod = -1; // periods since the epoch at the last newMinute()
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace koltar
