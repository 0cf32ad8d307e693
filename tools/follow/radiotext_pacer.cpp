#include "tools/follow/radiotext_pacer.h"

#include <algorithm>

namespace koltar {

namespace {

// A deadline that has come is cleared; whether it had.
bool cameBy(std::optional<SteadyClock::Time> &deadline, SteadyClock::Time now)
{
    if (!deadline || *deadline > now)
        return false;
    deadline.reset();
    return true;
}

} // namespace

RadiotextPacer::RadiotextPacer(PacerTiming timing, SteadyClock &clock, Send send)
    : m_timing(timing), m_clock(clock), m_send(std::move(send))
{
}

void RadiotextPacer::offer(const std::optional<PacedRadiotext> &text)
{
    if (m_stopped)
        return;
    m_retryAt.reset();
    if (!text) {
        m_latest.reset();
        m_pending.reset();
        m_refreshAt.reset();
    } else if (text != m_latest) {
        m_latest = text;
        // The latest text wins: one still waiting is never sent.
        m_pending = text;
    }
    sendPending();
    askToBeWoken();
}

void RadiotextPacer::cycleEnded(CycleOf what, const QByteArray &command, bool sent)
{
    if (m_stopped)
        return;
    const bool current = what == CycleOf::Radiotext && m_latest && command == m_latest->command;
    if (what == CycleOf::Radiotext) {
        m_onItsWay = false;
        if (sent && m_pending && m_pending->command == command)
            m_pending.reset();
        if (sent && current && m_timing.refresh.count() > 0)
            m_refreshAt = m_clock.now() + m_timing.refresh;
    }
    if (!sent) {
        m_aSendFailed = true;
        if (what == CycleOf::Radiotext)
            m_retryAt = m_clock.now() + m_timing.retryEvery;
    } else {
        m_retryAt.reset();
        // The line is back after a failure: the encoder may have restarted blank meanwhile.
        if (std::exchange(m_aSendFailed, false) && !current && m_latest && !m_pending)
            m_pending = m_latest;
        sendPending();
    }
    askToBeWoken();
}

void RadiotextPacer::stop()
{
    m_stopped = true;
    m_pending.reset();
    m_gateOpensAt.reset();
    m_retryAt.reset();
    m_refreshAt.reset();
    m_clock.wakeAt(std::nullopt, {});
}

void RadiotextPacer::wake()
{
    const SteadyClock::Time now = m_clock.now();
    cameBy(m_gateOpensAt, now);
    cameBy(m_retryAt, now);
    // The current text again, unless it is on its way already or another goes anyway.
    if (cameBy(m_refreshAt, now) && m_latest && !m_pending && !m_onItsWay)
        m_pending = m_latest;
    sendPending();
    askToBeWoken();
}

void RadiotextPacer::sendPending()
{
    if (!m_pending || m_onItsWay || m_gateOpensAt || m_retryAt || m_stopped)
        return;
    m_onItsWay = true;
    if (m_timing.leastInterval.count() > 0)
        m_gateOpensAt = m_clock.now() + m_timing.leastInterval;
    m_send(*m_pending);
}

void RadiotextPacer::askToBeWoken()
{
    if (m_stopped)
        return;
    std::optional<SteadyClock::Time> at;
    for (const auto &deadline : {m_gateOpensAt, m_retryAt, m_refreshAt}) {
        if (deadline && (!at || *deadline < *at))
            at = deadline;
    }
    m_clock.wakeAt(at, [this] { wake(); });
}

} // namespace koltar
