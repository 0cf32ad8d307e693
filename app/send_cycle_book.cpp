/*
 * Holds a cycle as one optional plan, then in a map under the runner's id. Between beginPlan and
 * takePlanned the setters fill both the record for the send line and the request for the runner.
 * After markRunning the cycle stays in the map until takeRunning gives it back.
 */
#include "app/send_cycle_book.h"

#include <utility>

namespace koltar {

void SendCycleBook::beginPlan(SendCycle record, CycleKind kind)
{
    // Replaces a plan not yet taken, with its commands and notes.
    m_planned = PlannedCycle {std::move(record), {}, {}, kind};
}

void SendCycleBook::setPort(const QString &port, TextBytes textBytes)
{
    if (!m_planned)
        return;
    m_planned->record.port = port;
    m_planned->record.textBytes = textBytes;
    m_planned->request.device = port;
}

void SendCycleBook::addCommand(const QByteArray &bytes)
{
    if (!m_planned)
        return;
    // The pause gathered so far goes with this command and starts again at zero: pauses of 100 ms
    // and 50 ms before it make 150 ms.
    m_planned->request.commands.push_back({std::exchange(m_planned->pause, {}), bytes});
    m_planned->record.commands.append(bytes);
}

void SendCycleBook::addPause(std::chrono::milliseconds pause)
{
    if (m_planned)
        m_planned->pause += pause;
}

void SendCycleBook::addNote(const QString &note)
{
    if (m_planned)
        m_planned->record.notes.append(note);
}

std::optional<PlannedCycle> SendCycleBook::takePlanned()
{
    // The exchange empties m_planned; a plain move would leave it holding a moved-from plan.
    return std::exchange(m_planned, std::nullopt);
}

void SendCycleBook::markRunning(SendRunner::CycleId id, PlannedCycle cycle)
{
    if (cycle.kind == CycleKind::ClockTick)
        ++m_ticksRunning;
    m_running.emplace(id, std::move(cycle));
}

const PlannedCycle *SendCycleBook::running(SendRunner::CycleId id) const
{
    const auto found = m_running.find(id);
    return found == m_running.end() ? nullptr : &found->second;
}

std::optional<PlannedCycle> SendCycleBook::takeRunning(SendRunner::CycleId id)
{
    const auto found = m_running.find(id);
    if (found == m_running.end())
        return std::nullopt;
    PlannedCycle cycle = std::move(found->second);
    m_running.erase(found);
    // Mirrors the increment in markRunning, so clockTickRunning no longer counts the cycle that is
    // returned here.
    if (cycle.kind == CycleKind::ClockTick)
        --m_ticksRunning;
    return cycle;
}

} // namespace koltar
