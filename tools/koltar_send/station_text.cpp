#include "tools/koltar_send/station_text.h"

#include "commands/model_limits.h"
#include "commands/utf8_cut.h"

#include <algorithm>

namespace koltar {

namespace {

bool isControl(QChar c)
{
    return c.category() == QChar::Other_Control;
}

QString withoutControls(const QString &text)
{
    QString clean = text;
    for (QChar &c : clean) {
        if (isControl(c))
            c = QLatin1Char(' ');
    }
    return clean;
}

// What players print between artist and title, alone when nothing plays (" - ").
bool isSeparator(QChar c)
{
    return c.isSpace() || c.category() == QChar::Punctuation_Dash ||
           QStringView(u"|/\\:\u00B7\u2022~").contains(c);
}

bool onlySeparators(const QString &text)
{
    return std::all_of(text.begin(), text.end(), isSeparator);
}

} // namespace

EncodedText encodeText(const QString &text, TextBytes form)
{
    if (form == TextBytes::Utf8)
        return {text.toUtf8(), {}};
    RdsConversion converted = toRdsCharset(text);
    return {converted.bytes, std::move(converted.replacements)};
}

QChar firstControlCharacter(const QString &text)
{
    for (QChar c : text) {
        if (isControl(c))
            return c;
    }
    return {};
}

EncodedText radiotextFor(const QString &nowPlaying, const QString &prefix, const QString &suffix,
                         const QString &idle, TextBytes form)
{
    const QString song = withoutControls(nowPlaying).simplified();
    const QString text = onlySeparators(song) ? withoutControls(idle)
                                        : withoutControls(prefix) + song + withoutControls(suffix);
    EncodedText encoded = encodeText(text, form);
    // Every RDS byte is a whole character; UTF-8 is cut between characters.
    encoded.bytes = form == TextBytes::Utf8 ? utf8Prefix(encoded.bytes, radiotextBytes)
                                            : encoded.bytes.left(radiotextBytes);
    return encoded;
}

} // namespace koltar
