#pragma once

// What each send cycle came to, in words for the operator: the send line under
// the window shows the last entry and keeps the ones before it.

#include "commands/station_text.h"
#include "commands/value_tables.h"
#include "link/port_failure.h"

#include <QByteArrayList>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace koltar {

// One send cycle as it ran.
struct SendCycle {
    QDateTime time = {};
    QString port = {};            // the port box's text at the open
    QByteArrayList commands = {}; // every command text written, failed open or not
    QString label = {};           // stands for the commands when set ("Clock 14:37")
    std::optional<PortFailure> openFailure = {};
    std::optional<PortFailure> closeFailure = {};
    QStringList notes = {};       // what the encoder will make of odd values
    TextBytes textBytes = TextBytes::Utf8; // how the commands' texts were written
    ProgrammeTypeNames programmeTypes = ProgrammeTypeNames::Rds; // the names the window lists
};

enum class SendSeverity { Normal, Warning, Failure };

struct SendLogEntry {
    QString text;
    SendSeverity severity;

    bool operator==(const SendLogEntry &) const = default;
};

SendLogEntry describeSendCycle(const SendCycle &cycle);

// While the cycle runs: "sending RT to /dev/ttyUSB0…".
QString describeSending(const SendCycle &cycle);

// The last entries, oldest first.
class SendLog
{
public:
    static constexpr qsizetype capacity = 20;

    void add(const SendLogEntry &entry);
    const QList<SendLogEntry> &entries() const { return m_entries; }

private:
    QList<SendLogEntry> m_entries;
};

} // namespace koltar
