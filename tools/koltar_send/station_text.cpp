#include "tools/koltar_send/station_text.h"

#include "commands/model_limits.h"
#include "commands/utf8_cut.h"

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

// Far more characters than the 64 bytes of a radiotext need, however they
// convert, and few enough to convert at once: a now-playing file may be large.
constexpr qsizetype convertedAtMost = 1024;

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

EncodedText radiotextFor(const QString &nowPlaying, const QString &prefix, const QString &suffix,
                         const QString &idle, TextBytes form)
{
    const QString song = withoutControls(nowPlaying).simplified().left(convertedAtMost);
    const bool noSong = encodeRadiotext(song, form).bytes.isEmpty();
    const QString text = noSong ? withoutControls(idle)
                                : withoutControls(prefix) + song + withoutControls(suffix);
    EncodedText encoded = encodeRadiotext(text, form);
    // Every RDS byte is a whole character; UTF-8 is cut between characters.
    encoded.bytes = form == TextBytes::Utf8 ? utf8Prefix(encoded.bytes, radiotextBytes)
                                            : withSingleSpaces(encoded.bytes.left(radiotextBytes));
    return encoded;
}

} // namespace koltar
