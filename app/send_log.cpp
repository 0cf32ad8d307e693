#include "app/send_log.h"

namespace koltar {

namespace {

constexpr qsizetype shownValueLength = 32;

// "RT This is an example of…": the command's letters and its value as receivers show it,
// shortened.
QString commandSummary(const QByteArray &command, TextBytes form)
{
    const QByteArray letters = command.left(2);
    const QByteArray bytes = command.mid(2).chopped(command.endsWith('\r') ? 1 : 0);
    QString value = form == TextBytes::Utf8 ? QString::fromUtf8(bytes) : receiverText(bytes);
    if (value.size() > shownValueLength)
        value = value.left(shownValueLength - 1) + QChar(u'…');
    return value.isEmpty() ? QString::fromLatin1(letters)
                           : QString::fromLatin1(letters) + QLatin1Char(' ') + value;
}

QString cycleSummary(const SendCycle &cycle)
{
    if (!cycle.label.isEmpty())
        return cycle.label;
    QStringList summaries;
    for (const QByteArray &command : cycle.commands)
        summaries << commandSummary(command, cycle.textBytes);
    return summaries.join(QStringLiteral(", "));
}

} // namespace

QString describeSending(const SendCycle &cycle)
{
    QStringList letters;
    for (const QByteArray &command : cycle.commands)
        letters << QString::fromLatin1(command.left(2));
    const QString what = cycle.label.isEmpty() ? letters.join(QStringLiteral(", ")) : cycle.label;
    const QString port = cycle.port.isEmpty() ? QStringLiteral("no port") : cycle.port;
    return QStringLiteral("sending ") + what + QStringLiteral(" to ") + port + QChar(u'\u2026');
}

SendLogEntry describeSendCycle(const SendCycle &cycle)
{
    const QString what = cycle.time.toString(QStringLiteral("hh:mm:ss")) + QStringLiteral("  ") +
                         cycleSummary(cycle);
    const QString port = cycle.port.isEmpty() ? QStringLiteral("no port") : cycle.port;
    QString text;
    SendSeverity severity = SendSeverity::Failure;
    if (cycle.openFailure) {
        text = what + QStringLiteral(" not sent to ") + port + QStringLiteral(": ") +
               portFailureReason(*cycle.openFailure);
    } else if (cycle.closeFailure && meansBytesLost(cycle.closeFailure->kind)) {
        text = what + QStringLiteral(" not all sent to ") + port + QStringLiteral(": ") +
               portFailureReason(*cycle.closeFailure);
    } else if (cycle.closeFailure) {
        text = what + QStringLiteral(" sent to ") + port + QStringLiteral(", but the port did not close: ") +
               portFailureReason(*cycle.closeFailure);
    } else {
        text = what + QStringLiteral(" sent to ") + port;
        severity = cycle.notes.isEmpty() ? SendSeverity::Normal : SendSeverity::Warning;
    }
    if (!cycle.notes.isEmpty())
        text += QStringLiteral(" \u2014 ") + cycle.notes.join(QStringLiteral(" \u2014 "));
    return {text, severity};
}

void SendLog::add(const SendLogEntry &entry)
{
    m_entries.append(entry);
    if (m_entries.size() > capacity)
        m_entries.remove(0, m_entries.size() - capacity);
}

} // namespace koltar
