#include "tools/follow/follower.h"

#include "platform/timer_steady_clock.h"
#include "commands/clock_command.h"
#include "platform/timed_note.h"

#include <algorithm>
#include <cstdio>

namespace koltar {

Follower::Follower(FollowSetup setup, QObject *parent)
    : QObject(parent), m_setup(std::move(setup)), m_feed(std::move(m_setup.feed), m_setup.clock)
{
    for (const FollowedPort &followed : m_setup.ports) {
        auto port = std::make_unique<PortFollower>(PortFollowSetup {
            .port = followed,
            .pacing = m_feed.follow().pacing,
            .sending = m_setup.sending,
            .portInLog = m_setup.ports.size() > 1,
            .log = [this](const QByteArray &line) { log(line); },
            .note = [this](const QString &line) { report(line); },
            .pacerClock = m_setup.pacerClock ? m_setup.pacerClock() : std::make_unique<TimerSteadyClock>()});
        connect(port.get(), &PortFollower::cycleReported, this, &Follower::cycleReported);
        connect(port.get(), &PortFollower::idle, this, &Follower::finishWhenIdle);
        connect(&m_feed, &RadiotextFeed::offered, port.get(), &PortFollower::offer);
        m_ports.push_back(std::move(port));
    }
    connect(&m_feed, &RadiotextFeed::note, this, &Follower::report);
    connect(&m_feed, &RadiotextFeed::ended, this, &Follower::finishWhenIdle);
}

Follower::~Follower() = default;

bool Follower::start()
{
    if (!m_feed.start())
        return false;
    if (m_feed.follow().clock) {
        const auto note = standardTimeNote(m_setup.clock());
        if (note && m_setup.standardTime)
            report(*note);
        m_minutes = m_setup.minutes ? m_setup.minutes() : std::make_unique<MinuteTimer>();
        // Not now but when the next minute begins: receivers take each clock time as second 0.
        connect(m_minutes.get(), &MinuteSource::newMinute, this, &Follower::sendClockTime);
    }
    return true;
}

void Follower::stop()
{
    m_stopping = true;
    m_feed.stop();
    m_minutes.reset();
    for (const auto &port : m_ports)
        port->stop();
    finishWhenIdle();
}

void Follower::sendClockTime()
{
    const QDateTime now = m_setup.clock();
    const QByteArray command = clockTimeCommand(now, m_setup.standardTime);
    const QString shown = now.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    for (const auto &port : m_ports)
        port->sendClockTime(command, shown);
}

void Follower::finishWhenIdle()
{
    if (m_finished)
        return;
    const auto nothingPending = [](const auto &port) { return port->hasNothingPending(); };
    const auto idle = [](const auto &port) { return port->isIdle(); };
    const bool nothingLeft =
        m_feed.hasEnded() && !m_feed.follow().clock && std::all_of(m_ports.begin(), m_ports.end(), nothingPending);
    if ((m_stopping && std::all_of(m_ports.begin(), m_ports.end(), idle)) || nothingLeft) {
        m_finished = true;
        emit finished();
    }
}

void Follower::log(const QByteArray &line)
{
    const QByteArray stamped = logTime(m_setup.clock()) + ' ' + line;
    if (m_setup.log) {
        m_setup.log(stamped);
        return;
    }
    std::printf("%s\n", stamped.constData());
    std::fflush(stdout);
}

void Follower::report(const QString &line)
{
    if (m_setup.note) {
        m_setup.note(line);
        return;
    }
    printTimedNote("koltar-send", m_setup.clock(), line);
}

} // namespace koltar
