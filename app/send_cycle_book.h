#pragma once

// The window's send cycles from their plan to their result: the one being planned on the
// window's thread, and those handed to the runner whose result has not come yet.

#include "app/send_log.h"
#include "link/send_cycle.h"
#include "link/send_runner.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <map>
#include <optional>

namespace koltar {

enum class CycleKind { Action, ClockTick };

struct PlannedCycle {
    SendCycle record;
    SendCycleRequest request;
    std::chrono::milliseconds pause {0}; // before the next write
    CycleKind kind = CycleKind::Action;
};

// Adding to the plan while none is being made does nothing: a handler's write outside a
// planned cycle goes nowhere.
class SendCycleBook
{
public:
    void beginPlan(SendCycle record, CycleKind kind);
    void setPort(const QString &port, TextBytes textBytes);
    void addCommand(const QByteArray &bytes);
    void addPause(std::chrono::milliseconds pause);
    void addNote(const QString &note);
    std::optional<PlannedCycle> takePlanned();

    void markRunning(SendRunner::CycleId id, PlannedCycle cycle);
    const PlannedCycle *running(SendRunner::CycleId id) const;
    std::optional<PlannedCycle> takeRunning(SendRunner::CycleId id);
    bool clockTickRunning() const { return m_ticksRunning > 0; }

private:
    std::optional<PlannedCycle> m_planned;
    std::map<SendRunner::CycleId, PlannedCycle> m_running;
    int m_ticksRunning = 0;
};

} // namespace koltar
