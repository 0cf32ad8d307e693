#include "app/value_notes.h"

#include "commands/rds_charset.h"
#include "commands/station_text.h"

#include <QStringList>

namespace koltar {

namespace {

QString quoted(const QString &text)
{
    return QChar(u'"') + text + QChar(u'"');
}

} // namespace

QString unmatchedEntryNote(const QString &item, const QString &text, const QString &kind,
                           const QString &sent)
{
    const QString given = text.isEmpty() ? QStringLiteral("nothing chosen")
                                         : quoted(text) + QStringLiteral(" matches no ") + kind;
    return item + QStringLiteral(": ") + given + QStringLiteral("; sent ") + sent;
}

std::optional<QString> charsetNote(const QString &item, const QString &text)
{
    QStringList wrong;
    for (const char32_t code : text.toUcs4()) {
        const QString character = QString::fromUcs4(&code, 1);
        if (receiverText(character.toUtf8()) != character && !wrong.contains(quoted(character)))
            wrong << quoted(character);
    }
    if (wrong.isEmpty())
        return std::nullopt;
    QString note = item + QStringLiteral(": receivers show ") + wrong.join(QStringLiteral(", ")) +
                   QStringLiteral(" wrongly unless the encoder converts UTF-8 itself (sent as UTF-8, "
                                  "as [Device] Charset asks)");
    QStringList withoutCode;
    for (const RdsReplacement &replacement : toRdsCharset(text).replacements) {
        if (!withoutCode.contains(quoted(replacement.original)))
            withoutCode << quoted(replacement.original);
    }
    if (!withoutCode.isEmpty())
        note += QStringLiteral(", where ") + withoutCode.join(QStringLiteral(", ")) +
                QStringLiteral(" has no code");
    return note;
}

std::optional<QString> replacementNote(const QString &item, const std::vector<RdsReplacement> &replacements)
{
    if (replacements.empty())
        return std::nullopt;
    QStringList lines;
    for (const RdsReplacement &replacement : replacements)
        lines << replacementLine(replacement);
    return item + QStringLiteral(": ") + lines.join(QStringLiteral("; "));
}

} // namespace koltar
