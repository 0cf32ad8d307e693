#pragma once

// Malformed input is logged once a kind a second: the first line of its kind in full, the
// rest counted and said in one summary when that second is over. So a flood of bare carriage
// returns or of noise writes a few entries a second, whatever its rate.

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <map>

namespace koltar::encoder {

class LogThrottle : public QObject
{
    Q_OBJECT

public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    static constexpr std::chrono::seconds window {1};

    // `now` is the steady clock but for tests that drive time themselves.
    explicit LogThrottle(Now now = Clock::now, QObject *parent = nullptr);

    // Whether a line of `kind` (a few fixed by the caller) is logged now; when not, it is
    // counted for its summary.
    bool pass(const QString &kind);
    // Says the summaries of the kinds whose second is over; pass() does first, and a timer
    // when no more lines come.
    void sayDue();

signals:
    // `count` more lines of `kind` came in the second after the one logged.
    void heldBack(const QString &kind, qint64 count);

private:
    struct Window {
        Clock::time_point opened;
        qint64 heldBack = 0;
    };

    Now m_now;
    std::map<QString, Window> m_windows;
    QTimer m_timer;
};

} // namespace koltar::encoder
