#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>

namespace koltar {

// Fires at the start of every minute of the wall clock, once a minute: an
// absolute timer on the real-time clock, so a suspend or a change of the clock
// neither skips a minute nor fires twice in one. After a clock change or a
// resume it fires at once when the minute is another than the last one fired.
class MinuteTimer : public QObject
{
    Q_OBJECT
public:
    explicit MinuteTimer(QObject *parent = nullptr);
    ~MinuteTimer() override;

signals:
    void newMinute();

private:
    void arm();
    void expired();

    int m_timer = -1;
    long long m_lastMinute = -1; // minutes since the epoch of the last newMinute()
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace koltar
