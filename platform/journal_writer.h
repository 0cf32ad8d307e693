#pragma once

// Entries in systemd's journal, the station's one audit trail of what was sent: each a set of
// "NAME=value" fields, every value one printable line. Where no journal runs, an entry is
// dropped: the journal is a record, never a reason for a send to fail or wait.

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

namespace koltar {

// The identifier every program of the family writes under: `journalctl -t koltar`.
inline constexpr char journalIdentifier[] = "koltar";

// Takes one entry's fields; the system journal unless a test gives its own.
using JournalSink = std::function<void(const QList<QByteArray> &fields)>;

// Writes through sd_journal_sendv.
JournalSink systemJournal();

class JournalWriter
{
public:
    enum class Priority { Warning = 4, Info = 6 };
    struct Field {
        const char *name; // upper case, digits and '_', as the journal wants
        QString value;
    };

    explicit JournalWriter(JournalSink sink = systemJournal()) : m_sink(std::move(sink)) {}

    // MESSAGE, PRIORITY and SYSLOG_IDENTIFIER, then `fields`, each value as the caller made it
    // printable (printableBytes for bytes, withControlsShown for names): a value written twice
    // through them would show its backslashes doubled.
    void write(Priority priority, const QString &message, const QList<Field> &fields) const;

private:
    JournalSink m_sink;
};

} // namespace koltar
