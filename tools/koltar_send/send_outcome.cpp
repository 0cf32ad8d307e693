/*
 * Puts the result of a send cycle into words and numbers for the user: an exit status, a line for
 * a failure and a line for a character sent as something else.
 */
#include "tools/koltar_send/send_outcome.h"

#include <QList>
#include <QStringBuilder>

namespace koltar {

ExitStatus exitStatusOf(const std::optional<SendCycleFailure> &failure)
{
    if (!failure)
        return Sent;
    return failure->stage == SendCycleFailure::Stage::Open ? PortNotOpened : BytesNotSent;
}

QString failureLine(const SendCycleFailure &failure)
{
    const QString described = describePortFailure(failure.failure);
    if (failure.stage == SendCycleFailure::Stage::Close)
        return QStringLiteral("the bytes did not leave in time: ") + described;
    return QStringLiteral("cannot open ") + described;
}

QString replacementLine(const RdsReplacement &replacement)
{
    const QString original = replacement.original;
    // A single character by its code too, since it may be invisible; a word as it is.
    const QList<uint> characters = original.toUcs4();
    // Counted in code points, so a character of two UTF-16 units is still one: it shows as
    // U+1F600, while AD is padded to U+00AD.
    const QString code = characters.size() != 1
        ? QString()
        : QStringLiteral(" (U+%1)").arg(
              QString::number(characters[0], 16).toUpper().rightJustified(4, QLatin1Char('0')));
    // One arg() call fills all three places in a single pass, so a "%2" inside the original text
    // is not taken for a placeholder.
    return QStringLiteral("\"%1\"%2 has no RDS code: sent as \"%3\"")
        .arg(original, code, replacement.replacement);
}

} // namespace koltar
