#include "app/send_log.h"

#include "commands/command_parser.h"
#include "commands/command_values.h"

namespace koltar {

namespace {

constexpr qsizetype shownValueLength = 32;

QString onOff(bool on)
{
    return on ? QStringLiteral("on") : QStringLiteral("off");
}

QString entryOf(const QStringList &entries, int index)
{
    return index >= 0 && index < entries.size() ? entries[index] : QString();
}

// A number-coded command as the window's controls show it ("PI C201", "TP on", "PT Pop Music"),
// the bytes after it where they read otherwise; nothing where the window has no such value
// (a list's text that matched no entry goes out as -1) and the bytes alone say it.
std::optional<QString> enteredValue(const QByteArray &line, const SendCycle &cycle)
{
    const ParseResult parsed = parseCommandLine(line);
    if (!parsed.command)
        return std::nullopt;
    const auto withBytes = [&line](const QString &value) -> QString {
        return value + QStringLiteral(" (") + QString::fromLatin1(line) + QLatin1Char(')');
    };
    const auto known = [&](const QString &letters, const QString &entry) -> std::optional<QString> {
        if (entry.isEmpty())
            return std::nullopt;
        return withBytes(letters + QLatin1Char(' ') + entry);
    };
    const Command &command = *parsed.command;
    if (const auto *pi = std::get_if<SetPi>(&command))
        return withBytes(QStringLiteral("PI ") + piText(pi->code));
    if (const auto *flag = std::get_if<SetFlag>(&command))
        return withBytes(QString::fromLatin1(line.left(2)) + QLatin1Char(' ') + onOff(flag->on));
    if (const auto *type = std::get_if<SetProgrammeType>(&command))
        return known(QStringLiteral("PT"), entryOf(programmeTypeEntries(cycle.programmeTypes), type->code));
    if (const auto *di = std::get_if<SetDecoderId>(&command))
        return known(QStringLiteral("DI"), entryOf(decoderIdEntries(), di->choice));
    // The speed list's first entry sends 2.
    if (const auto *timing = std::get_if<SetPsTiming>(&command))
        return known(QStringLiteral("DS"), entryOf(psSpeedEntries(), timing->speed - 2));
    if (const auto *af = std::get_if<SetAlternativeFrequencies>(&command)) {
        // The list's bytes are long and say no more than the frequencies.
        QStringList frequencies;
        for (int code : af->codes) {
            if (code == afNoneSelectedCode)
                return std::nullopt;
            frequencies << frequencyText(code);
        }
        if (af->codes.isEmpty())
            return QStringLiteral("AF none");
        return QString(QStringLiteral("AF ") + frequencies.join(QLatin1Char(' ')) + QStringLiteral(" MHz"));
    }
    return std::nullopt;
}

// "RT This is an example of…": the command's letters and its value as receivers show it,
// shortened; a number-coded value as the operator chose it.
QString commandSummary(const QByteArray &command, const SendCycle &cycle)
{
    const QByteArray line = command.chopped(command.endsWith('\r') ? 1 : 0);
    const QByteArray letters = line.left(2);
    const QByteArray bytes = line.mid(2);
    if (letters != "PS" && letters != "RT") {
        if (std::optional<QString> entered = enteredValue(line, cycle))
            return *entered;
    }
    QString value = cycle.textBytes == TextBytes::Utf8 ? QString::fromUtf8(bytes) : receiverText(bytes);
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
        summaries << commandSummary(command, cycle);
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
