#include "link/cycle_journal.h"

#include "link/send_outcome.h"
#include "platform/printable_bytes.h"

#include <QCoreApplication>

namespace koltar {

CycleJournal::CycleJournal(JournalSink sink, Now now) : m_writer(std::move(sink)), m_now(std::move(now)) {}

void CycleJournal::record(const SendCycleRequest &request, const SendCycleResult &result)
{
    QByteArray bytes;
    for (const TimedCommand &command : request.commands)
        bytes += command.bytes;
    const QString port = withControlsShown(request.device);
    const QString command = QString::fromLatin1(printableBytes(bytes));
    QList<JournalWriter::Field> fields {{"KOLTAR_PORT", port}, {"KOLTAR_COMMAND", command}};
    if (const QString program = QCoreApplication::applicationName(); !program.isEmpty())
        fields.push_back({"KOLTAR_PROGRAM", withControlsShown(program)});

    Port &state = m_ports[request.device];
    const auto leftOut = [&] {
        if (state.leftOut > 0)
            fields.push_back({"KOLTAR_TRIES_LEFT_OUT", QString::number(std::exchange(state.leftOut, 0))});
    };
    if (result.failure) {
        const OutageNote::Failed failed = state.outage.failed(m_now());
        if (failed.say == OutageNote::Failed::Say::Nothing) {
            ++state.leftOut;
            return;
        }
        const QString why = withControlsShown(failureLine(*result.failure));
        fields.push_back({"KOLTAR_RESULT", QStringLiteral("failed")});
        fields.push_back({"KOLTAR_FAILURE", why});
        leftOut();
        QString message = QStringLiteral("%1: failed %2: %3").arg(port, command, why);
        if (failed.say == OutageNote::Failed::Say::Lasting)
            message += QStringLiteral(" (down for %1)").arg(spokenDuration(failed.down));
        m_writer.write(JournalWriter::Priority::Warning, message, fields);
        return;
    }
    if (result.stopped) {
        fields.push_back({"KOLTAR_RESULT", QStringLiteral("stopped")});
        m_writer.write(JournalWriter::Priority::Warning,
                       QStringLiteral("%1: stopped before all of %2 was sent").arg(port, command), fields);
        return;
    }
    fields.push_back({"KOLTAR_RESULT", QStringLiteral("sent")});
    leftOut();
    QString message = QStringLiteral("%1: sent %2").arg(port, command);
    if (const auto ended = state.outage.worked(m_now()))
        message += QStringLiteral(" (reachable again after %1 down)").arg(spokenDuration(ended->down));
    m_writer.write(JournalWriter::Priority::Info, message, fields);
}

} // namespace koltar
