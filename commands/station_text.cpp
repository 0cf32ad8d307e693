#include "commands/station_text.h"

#include "platform/utf8_cut.h"

#include <QList>
#include <algorithm>

namespace koltar {

namespace {

bool isControl(QChar c)
{
    return c.category() == QChar::Other_Control;
}

// Runs of spaces made one, the ends trimmed.
QByteArray withSingleSpaces(const QByteArray &bytes)
{
    QByteArray single;
    single.reserve(bytes.size());
    for (const char byte : bytes) {
        if (byte != ' ' || (!single.isEmpty() && !single.endsWith(' ')))
            single += byte;
    }
    if (single.endsWith(' '))
        single.chop(1);
    return single;
}

// What players print between artist and title.
bool isSeparator(QChar c)
{
    return c.isSpace() || c.category() == QChar::Punctuation_Dash ||
           QStringView(u"|/\\:\u00B7\u2022~").contains(c);
}

} // namespace

EncodedText encodeText(const QString &text, TextBytes form)
{
    if (form == TextBytes::Utf8)
        return {text.toUtf8(), {}};
    RdsConversion converted = toRdsCharset(text);
    return {converted.bytes, std::move(converted.replacements)};
}

EncodedText encodeRadiotext(const QString &text, TextBytes form)
{
    EncodedText encoded = encodeText(text, form);
    if (form == TextBytes::RdsCharset)
        encoded.bytes = withSingleSpaces(encoded.bytes);
    return encoded;
}

QChar firstControlCharacter(const QString &text)
{
    for (QChar c : text) {
        if (isControl(c))
            return c;
    }
    return {};
}

bool onlySeparators(const QString &text)
{
    return std::all_of(text.begin(), text.end(), isSeparator);
}

QByteArray textPrefix(const QByteArray &bytes, qsizetype maxBytes, TextBytes form)
{
    return form == TextBytes::Utf8 ? utf8Prefix(bytes, maxBytes) : bytes.left(maxBytes);
}

void addReplacements(std::vector<RdsReplacement> &told, const std::vector<RdsReplacement> &more)
{
    for (const RdsReplacement &replacement : more) {
        if (std::find(told.begin(), told.end(), replacement) == told.end())
            told.push_back(replacement);
    }
}

QString replacementLine(const RdsReplacement &replacement)
{
    const QString original = replacement.original;
    // A single character by its code too, since it may be invisible; a word as it is.
    const QList<uint> characters = original.toUcs4();
    const QString code = characters.size() != 1
        ? QString()
        : QStringLiteral(" (U+%1)").arg(
              QString::number(characters[0], 16).toUpper().rightJustified(4, QLatin1Char('0')));
    return QStringLiteral("\"%1\"%2 has no RDS code: sent as \"%3\"")
        .arg(original, code, replacement.replacement);
}

} // namespace koltar
