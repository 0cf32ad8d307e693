#include "tools/follow/radiotext_template.h"

#include "commands/model_limits.h"
#include "platform/utf8_cut.h"

#include <QRegularExpression>
#include <QStringBuilder>
#include <optional>

namespace koltar {

namespace {

// A cut looks this far back for a space to end on.
constexpr qsizetype wordBoundaryReach = 12;
// Far more characters than the 64 bytes of a radiotext need, however they
// convert, and few enough to convert at once.
constexpr qsizetype convertedAtMost = 1024;

const QStringList fieldNames = {QStringLiteral("artist"), QStringLiteral("title"), QStringLiteral("album"),
                                QStringLiteral("name"), QStringLiteral("text")};

QString valueOf(const NowPlaying &now, const QString &field)
{
    const QString *values[] = {&now.artist, &now.title, &now.album, &now.name, &now.text};
    return *values[fieldNames.indexOf(field)];
}

QString withoutControls(const QString &text)
{
    QString clean = text;
    for (QChar &c : clean) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    }
    return clean;
}

bool isSeparatorByte(char byte)
{
    return byte == ' ' || QByteArrayView("-/|:,;").contains(byte);
}

QByteArray trimmedEnd(QByteArray bytes)
{
    while (!bytes.isEmpty() && isSeparatorByte(bytes.back()))
        bytes.chop(1);
    return bytes;
}

QByteArray cutTo(const QByteArray &bytes, qsizetype length, TextBytes form)
{
    if (length <= 0)
        return {};
    if (bytes.size() <= length)
        return bytes;
    if (bytes.at(length) == ' ')
        return trimmedEnd(bytes.left(length));
    const qsizetype space = bytes.lastIndexOf(' ', length - 1);
    if (space > 0 && length - space <= wordBoundaryReach)
        return trimmedEnd(bytes.left(space));
    // Every RDS byte is a whole character; UTF-8 is cut between characters.
    return form == TextBytes::Utf8 ? utf8Prefix(bytes, length) : bytes.left(length);
}

struct Part {
    QByteArray separator; // the fixed text before the field, when a field came before it
    QByteArray field;
};

} // namespace

std::variant<RadiotextTemplate, QString> RadiotextTemplate::parse(const QString &format)
{
    RadiotextTemplate parsed;
    qsizetype from = 0;
    while (from < format.size()) {
        const qsizetype open = format.indexOf(QLatin1Char('{'), from);
        const qsizetype close = open < 0 ? -1 : format.indexOf(QLatin1Char('}'), open);
        if (open < 0) {
            parsed.m_pieces.push_back({false, format.mid(from)});
            break;
        }
        const QString field = close < 0 ? QString() : format.mid(open + 1, close - open - 1);
        if (!fieldNames.contains(field)) {
            return QStringLiteral("--format \"%1\": \"%2\" is no field; use {%3}")
                .arg(format, format.mid(open, close < 0 ? -1 : close - open + 1),
                     fieldNames.join(QStringLiteral("} {")));
        }
        if (open > from)
            parsed.m_pieces.push_back({false, format.mid(from, open - from)});
        parsed.m_pieces.push_back({true, field});
        from = close + 1;
    }
    return parsed;
}

RadiotextTemplate RadiotextTemplate::standard(bool withFields)
{
    return std::get<RadiotextTemplate>(parse(withFields ? QStringLiteral("{artist} - {title}")
                                                        : QStringLiteral("{text}")));
}

QStringList RadiotextTemplate::fields() const
{
    QStringList used;
    for (const Piece &piece : m_pieces) {
        if (piece.isField && !used.contains(piece.text))
            used << piece.text;
    }
    return used;
}

RadiotextTemplate RadiotextTemplate::surroundedBy(const QString &prefix, const QString &suffix) const
{
    RadiotextTemplate surrounded = *this;
    if (!prefix.isEmpty())
        surrounded.m_pieces.insert(surrounded.m_pieces.begin(), {false, prefix});
    if (!suffix.isEmpty())
        surrounded.m_pieces.push_back({false, suffix});
    return surrounded;
}

EncodedText RadiotextTemplate::render(const NowPlaying &now, const QString &idle, TextBytes form) const
{
    const auto cut = [form](const QByteArray &bytes) {
        if (bytes.size() <= radiotextBytes)
            return bytes;
        return form == TextBytes::Utf8 ? utf8Prefix(bytes, radiotextBytes) : trimmedEnd(bytes.left(radiotextBytes));
    };
    const auto idleText = [&] {
        EncodedText text = encodeRadiotext(withoutControls(idle), form);
        text.bytes = cut(text.bytes);
        return text;
    };
    if (!now.playing)
        return idleText();

    // Fixed text before the first field and after the last stays whole; text
    // between fields goes out only between two fields that are not empty. With
    // an empty field between them, the text that followed the earlier one goes
    // ("{name}: {artist} - {title}" without an artist is "Name: Title"), unless
    // the text before the later one opens a bracket ("{artist} - {title}
    // ({album})" without a title is "Artist (Album)"). A field is empty when
    // nothing of it is left once converted, or only separators.
    std::vector<RdsReplacement> replacements;
    const auto keep = [&](EncodedText encoded) {
        replacements.insert(replacements.end(), encoded.replacements.begin(), encoded.replacements.end());
        return encoded.bytes;
    };
    QString prefix;
    QString pendingSeparator;
    std::optional<QString> afterLastKept; // the text that followed the last field kept
    std::vector<Part> parts;
    bool fieldSeen = false;
    for (const Piece &piece : m_pieces) {
        if (!piece.isField) {
            (fieldSeen ? pendingSeparator : prefix) += piece.text;
            continue;
        }
        fieldSeen = true;
        if (!afterLastKept && !parts.empty())
            afterLastKept = pendingSeparator;
        const QString value = withoutControls(valueOf(now, piece.text)).simplified().left(convertedAtMost);
        EncodedText field = encodeRadiotext(value, form);
        if (!onlySeparators(value) && !field.bytes.isEmpty()) {
            static const QRegularExpression opensABracket(QStringLiteral("[(\\[{<\u00ab]"));
            const QString &between = afterLastKept && !pendingSeparator.contains(opensABracket) ? *afterLastKept
                                                                                                  : pendingSeparator;
            const QByteArray separator = parts.empty() ? QByteArray() : keep(encodeText(withoutControls(between), form));
            parts.push_back({separator, keep(std::move(field))});
            afterLastKept.reset();
        }
        pendingSeparator.clear();
    }
    if (parts.empty())
        return idleText();
    // Its replacements are told first, as they read.
    EncodedText prefixText = encodeText(withoutControls(prefix), form);
    replacements.insert(replacements.begin(), prefixText.replacements.begin(), prefixText.replacements.end());
    const QByteArray prefixBytes = prefixText.bytes;
    const QByteArray suffixBytes = keep(encodeText(withoutControls(pendingSeparator), form));

    qsizetype length = prefixBytes.size() + suffixBytes.size();
    for (const Part &part : parts)
        length += part.separator.size() + part.field.size();
    // Too long: the last field is shortened, or left out when nothing of it
    // would fit, and so on towards the first.
    while (length > radiotextBytes) {
        Part &last = parts.back();
        const qsizetype excess = length - radiotextBytes;
        if (last.field.size() > excess || parts.size() == 1) {
            last.field = cutTo(last.field, last.field.size() - excess, form);
            break;
        }
        length -= last.separator.size() + last.field.size();
        parts.pop_back();
    }
    QByteArray bytes = prefixBytes;
    for (const Part &part : parts)
        bytes += part.separator + part.field;
    bytes += suffixBytes;
    // Fixed text of 64 bytes and more leaves no room: it is cut like any text.
    return {cut(bytes), std::move(replacements)};
}

} // namespace koltar
