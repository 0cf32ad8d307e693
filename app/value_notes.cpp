#include "app/value_notes.h"

#include "commands/rds_charset.h"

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
                   QStringLiteral(" wrongly (sent as UTF-8); koltar-send converts to the RDS "
                                  "character set");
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

} // namespace koltar
