#pragma once

// Malformed input is logged once a kind a second: the first line of its kind in full, the
// rest counted and said in one summary when that second is over. So a flood of bare carriage
// returns or of noise writes a few entries a second, whatever its rate.

#include "platform/kind_throttle.h"
#include "platform/steady_clock.h"

#include <QObject>
#include <QString>
#include <memory>

namespace koltar::encoder {

class LogThrottle : public QObject
{
    Q_OBJECT

public:
    explicit LogThrottle(std::unique_ptr<SteadyClock> clock, QObject *parent = nullptr);

    // Whether a line of `kind` (a few fixed by the caller) is logged now; when not, it is
    // counted for its summary.
    bool pass(const QString &kind);
    // Says the summaries of the kinds whose second is over; pass() does first, and the
    // clock's wake-up when no more lines come.
    void sayDue();

signals:
    // `count` more lines of `kind` came in the second after the one logged.
    void heldBack(const QString &kind, qint64 count);

private:
    void sayOver(SteadyClock::Time now);
    void wakeWhenDue();

    std::unique_ptr<SteadyClock> m_clock;
    KindThrottle m_kinds {std::chrono::seconds(1)};
    std::optional<SteadyClock::Time> m_wakeAt;
};

} // namespace koltar::encoder
