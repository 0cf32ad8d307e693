#pragma once

// The panel's file of what is on air: written when what it tells changes, and now and then
// besides so that the panel can tell a monitor that runs from one that stopped; removed when
// the monitor ends.

#include "link/on_air_file.h"
#include "platform/failure_note.h"
#include "platform/steady_clock.h"
#include "tools/koltar_monitor/on_air_check.h"

#include <functional>
#include <optional>

namespace koltar {

class OnAirWriter
{
public:
    // `path` empty: no file.
    OnAirWriter(QString path, std::function<void(const QString &line)> say);
    ~OnAirWriter();
    OnAirWriter(const OnAirWriter &) = delete;
    OnAirWriter &operator=(const OnAirWriter &) = delete;

    // `wallNow` is what the file says; `now` when it was last written.
    void write(const StationCheck &check, bool rds, SteadyClock::Time now, const QDateTime &wallNow);

private:
    QString m_path;
    std::function<void(const QString &line)> m_say;
    std::optional<OnAirState> m_written; // what the file holds
    SteadyClock::Time m_writtenAt;
    FailureNote m_unwritable;
};

} // namespace koltar
