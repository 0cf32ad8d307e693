#pragma once

// The record of what was sent to the port, read again at each look: another program may
// have sent meanwhile. A problem with it is said when it changes.

#include "link/sent_record.h"
#include "link/sent_record_file.h"

#include <QString>
#include <functional>

namespace koltar {

class WatchedRecord
{
public:
    // `place` without a path: no record, as when no port is named.
    WatchedRecord(QString port, SentRecordPlace place, std::function<void(const QString &line)> say);

    void reload();
    bool exists() const { return m_exists; }
    const SentRecord &record() const { return m_record; }
    QString problem() const { return m_problem; }
    // Why there is nothing to compare with, when there is no record.
    QString missingReason() const;

private:
    QString m_port;
    SentRecordPlace m_place;
    std::function<void(const QString &line)> m_say;
    SentRecord m_record;
    bool m_exists = false;
    QString m_problem;
};

} // namespace koltar
