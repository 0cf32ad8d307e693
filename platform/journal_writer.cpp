#include "platform/journal_writer.h"

#include <sys/uio.h>
#include <systemd/sd-journal.h>
#include <vector>

namespace koltar {

JournalSink systemJournal()
{
    return [](const QList<QByteArray> &fields) {
        std::vector<iovec> parts;
        parts.reserve(std::size_t(fields.size()));
        for (const QByteArray &field : fields)
            parts.push_back({const_cast<char *>(field.constData()), std::size_t(field.size())});
        // No journal (a container, a test machine): the entry is lost, the send is not.
        ::sd_journal_sendv(parts.data(), int(parts.size()));
    };
}

void JournalWriter::write(Priority priority, const QString &message, const QList<Field> &fields) const
{
    QList<QByteArray> entry {"MESSAGE=" + message.toUtf8(),
                             "PRIORITY=" + QByteArray::number(int(priority)),
                             QByteArray("SYSLOG_IDENTIFIER=") + journalIdentifier};
    for (const Field &field : fields)
        entry.push_back(QByteArray(field.name) + '=' + field.value.toUtf8());
    m_sink(entry);
}

} // namespace koltar
