#include "tools/follow/port_follower.h"

#include "tools/follow/follower_lock.h"
#include "platform/printable_bytes.h"
#include "link/send_outcome.h"

#include <QStringBuilder>

namespace koltar {

PortFollower::PortFollower(PortFollowSetup setup, QObject *parent)
    : QObject(parent), m_setup(std::move(setup)),
      m_pacer(m_setup.pacing, *m_setup.pacerClock,
              [this](const PacedRadiotext &text) { send({CycleOf::Radiotext, text.command, text.shown}); }),
      m_runner(m_setup.sending.transportFor)
{
    connect(&m_runner, &SendRunner::cycleFinished, this, &PortFollower::reportCycle);
    connect(&m_runner, &SendRunner::idle, this, &PortFollower::idle);
}

PortFollower::~PortFollower() = default;

void PortFollower::sendClockTime(const QByteArray &command, const QString &shown)
{
    send({CycleOf::ClockTime, command, shown});
}

void PortFollower::stop()
{
    m_pacer.stop();
    m_runner.stop();
}

void PortFollower::send(const Outgoing &outgoing)
{
    if (m_setup.sending.dryRun) {
        logCycle(outgoing, "dry run", true);
        afterCycle(outgoing, true);
        return;
    }
    if (m_setup.port.lock && !m_setup.port.lock->follow(m_setup.port.device)) {
        cycleFailed(outgoing, m_setup.port.lock->error(), false);
        afterCycle(outgoing, false);
        return;
    }
    const SendRunner::CycleId id = m_runner.enqueue(
        {m_setup.port.device, {{std::chrono::milliseconds(0), outgoing.command}}, m_setup.sending.waitWhileHeld});
    m_cycles.emplace(id, outgoing);
}

void PortFollower::reportCycle(SendRunner::CycleId id, const SendCycleResult &result)
{
    const auto found = m_cycles.find(id);
    if (found == m_cycles.end())
        return;
    const Outgoing cycle = found->second;
    m_cycles.erase(found);
    const bool sent = !result.failure && !result.stopped;
    for (const QString &note : result.notes)
        m_setup.note(note);
    if (result.failure)
        cycleFailed(cycle, failureLine(*result.failure), m_setup.sending.verbose);
    else
        logCycle(cycle, sent ? "sent" : "failed", m_setup.sending.verbose);
    if (sent) {
        if (const auto ended = m_outage.worked(m_setup.pacerClock->now()))
            m_setup.note(backAgainLine(m_setup.port.device, *ended));
    }
    afterCycle(cycle, sent);
}

// A port that is down is tried every few seconds: its failed cycle and why are said once,
// then an hourly line sums up the tries, so that a day's outage stays a few lines.
void PortFollower::cycleFailed(const Outgoing &cycle, const QString &why, bool withBytes)
{
    const OutageNote::Failed failed = m_outage.failed(m_setup.pacerClock->now());
    if (failed.say == OutageNote::Failed::Say::Nothing)
        return;
    logCycle(cycle, "failed", withBytes);
    if (failed.say == OutageNote::Failed::Say::First) {
        m_setup.note(why % retryNote(cycle));
        return;
    }
    m_setup.note(stillDownLine(m_setup.port.device, failed, why));
}

// A failed RT is tried again; a minute's clock time waits for the next minute.
QString PortFollower::retryNote(const Outgoing &cycle) const
{
    if (cycle.what != CycleOf::Radiotext)
        return {};
    return QStringLiteral("; trying again in %1 s and at the next change")
        .arg(std::chrono::duration<double>(m_setup.pacing.retryEvery).count());
}

void PortFollower::afterCycle(const Outgoing &cycle, bool sent)
{
    emit cycleReported(cycle.command, sent);
    m_pacer.cycleEnded(cycle.what, cycle.command, sent);
    if (m_setup.sending.dryRun && m_runner.isIdle())
        emit idle();
}

// One line a send: the time, the command, the text as receivers show it, the result.
void PortFollower::logCycle(const Outgoing &cycle, const char *result, bool withBytes)
{
    // Quoted as a shell would read it back: a quote or a backslash in the text is escaped.
    QByteArray shown = cycle.shown.toUtf8();
    shown.replace('\\', "\\\\").replace('"', "\\\"");
    QByteArray line = (cycle.what == CycleOf::Radiotext ? "RT \"" : "TI \"") + shown + "\" " + result;
    if (m_setup.portInLog)
        line += " (" + withControlsShown(m_setup.port.device).toUtf8() + ')';
    if (withBytes)
        line += ' ' + printableBytes(cycle.command);
    m_setup.log(line);
}

} // namespace koltar
#include "moc_port_follower.cpp"
