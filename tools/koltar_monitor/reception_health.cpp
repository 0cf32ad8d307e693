#include "tools/koltar_monitor/reception_health.h"

#include "tools/koltar_monitor/check_report.h"

#include <algorithm>

namespace koltar {

namespace {

using namespace std::chrono_literals;

// Blocks a second: 1187.5 bits, 26 a block. A minute's share of lost blocks counts those that
// never came against the time, not only those that came damaged.
constexpr double blocksASecond = 1187.5 / 26;

} // namespace

ReceptionHealth::ReceptionHealth(SteadyClock::Time started, std::chrono::seconds lostAfter,
                                 std::function<void(const QString &)> say, std::function<void(const AlarmEvent &)> alarm)
    : m_say(std::move(say)), m_alarm(std::move(alarm)), m_started(started), m_lostAfter(lostAfter),
      m_minuteStarted(started)
{
}

bool ReceptionHealth::carriesRds(const rds::ReceivedGroup &group)
{
    const bool anyBlock = std::any_of(group.blocks.begin(), group.blocks.end(),
                                      [](const auto &block) { return block.has_value(); });
    return anyBlock && group.blocks[0];
}

void ReceptionHealth::received(const rds::ReceivedGroup &group, qint64 blocksReceived, SteadyClock::Time now)
{
    m_minuteBlocksReceived += blocksReceived;
    if (carriesRds(group))
        m_lastGoodGroup = now;
}

bool ReceptionHealth::look(SteadyClock::Time now)
{
    const bool lost = now - m_lastGoodGroup.value_or(m_started) >= m_lostAfter;
    const bool changed = lost != m_rdsLost;
    if (changed) {
        m_rdsLost = lost;
        const QString words = lost ? QStringLiteral("RDS lost: no good group for %1 s").arg(m_lostAfter.count())
                                   : QStringLiteral("RDS back");
        m_say(words);
        if (m_alarm)
            m_alarm({lost ? AlarmEvent::Kind::Alarm : AlarmEvent::Kind::Recovery, words,
                     {{QStringLiteral("RDS"), {}, {}, Verdict::Waiting}}});
    }
    lookAtTheMinute(now);
    return changed;
}

void ReceptionHealth::lookAtTheMinute(SteadyClock::Time now)
{
    if (now - m_minuteStarted < 1min)
        return;
    const double expected = blocksASecond * std::chrono::duration<double>(now - m_minuteStarted).count();
    const double lost = std::max(0.0, expected - double(m_minuteBlocksReceived));
    m_say(QStringLiteral("the last minute: %1 blocks of %2 expected, %3% lost")
              .arg(m_minuteBlocksReceived)
              .arg(qRound64(expected))
              .arg(100.0 * lost / expected, 0, 'f', 1));
    m_minuteStarted = now;
    m_minuteBlocksReceived = 0;
}

} // namespace koltar
