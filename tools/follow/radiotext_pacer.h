#pragma once

// How often one port gets RT: at most one RT cycle at a time and one a least interval, the
// latest text winning; the current text again after the refresh time, for an encoder that
// restarted blank; a failed text again after the retry time or at the next offer; and the
// current text again once the line is back after any failure. It keeps no timers: it asks
// its clock to wake it, so that it can be driven exactly.

#include "platform/steady_clock.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

namespace koltar {

struct PacedRadiotext {
    QByteArray command;
    QString shown; // as receivers show it

    bool operator==(const PacedRadiotext &) const = default;
};

struct PacerTiming {
    // At most one RT in this time; the latest text wins. Zero: none.
    std::chrono::milliseconds leastInterval{2000};
    // The current RT again after this time, for an encoder that restarted blank; zero: never.
    std::chrono::milliseconds refresh{60000};
    std::chrono::milliseconds retryEvery{10000};
};

enum class CycleOf { Radiotext, ClockTime };

class RadiotextPacer
{
public:
    using Send = std::function<void(const PacedRadiotext &)>;

    RadiotextPacer(PacerTiming timing, SteadyClock &clock, Send send);

    // The latest RT decided on; none when nothing plays and there is no idle text: what is on
    // air stays, but is neither refreshed nor tried again. The same text again is no change,
    // but a moment to try once more.
    void offer(const std::optional<PacedRadiotext> &text);
    // A cycle of this port has ended, whether it was RT sent by this pacer or another command.
    void cycleEnded(CycleOf what, const QByteArray &command, bool sent);
    // Sends nothing more.
    void stop();

    // No RT waits to be sent or is on its way.
    bool isIdle() const { return !m_pending && !m_onItsWay; }

private:
    void wake();
    void sendPending();
    void askToBeWoken();

    PacerTiming m_timing;
    SteadyClock &m_clock;
    Send m_send;
    std::optional<PacedRadiotext> m_latest;  // sent or not
    std::optional<PacedRadiotext> m_pending; // not through yet
    bool m_onItsWay = false;
    bool m_aSendFailed = false; // since the last cycle that went through
    bool m_stopped = false;
    std::optional<SteadyClock::Time> m_gateOpensAt;
    std::optional<SteadyClock::Time> m_retryAt;
    std::optional<SteadyClock::Time> m_refreshAt;
};

} // namespace koltar
