#pragma once

// What each send cycle came to, in systemd's journal: the port, the commands as printable
// bytes, and whether they went. One entry a cycle, except while a port stays down and is
// tried again and again: its first failure is written, then one an hour, each entry saying
// how many failed tries were left out before it.

#include "link/send_cycle.h"
#include "platform/journal_writer.h"
#include "platform/outage_note.h"

#include <QString>
#include <functional>
#include <map>

namespace koltar {

class CycleJournal
{
public:
    using Now = std::function<SteadyClock::Time()>;

    explicit CycleJournal(JournalSink sink = systemJournal(), Now now = [] { return std::chrono::steady_clock::now(); });

    void record(const SendCycleRequest &request, const SendCycleResult &result);

private:
    struct Port {
        OutageNote outage;
        int leftOut = 0; // failed tries since the port's last entry
    };

    JournalWriter m_writer;
    Now m_now;
    std::map<QString, Port> m_ports;
};

} // namespace koltar
