#include "commands/rds_charset.h"

#include <QHash>
#include <array>
#include <optional>

namespace koltar {

namespace {

// Positions 0x80 to 0xFF of the table; 0 marks an unassigned position.
constexpr std::array<char16_t, 128> upperHalf = {
    // 0x80
    u'á', u'à', u'é', u'è', u'í', u'ì', u'ó', u'ò', u'ú', u'ù', u'Ñ', u'Ç', u'Ş', u'ß', u'¡', u'Ĳ',
    // 0x90
    u'â', u'ä', u'ê', u'ë', u'î', u'ï', u'ô', u'ö', u'û', u'ü', u'ñ', u'ç', u'ş', u'ǧ', u'ı', u'ĳ',
    // 0xA0
    u'ª', u'α', u'©', u'‰', u'Ǧ', u'ě', u'ň', u'ő', u'π', u'€', u'£', u'$', u'←', u'↑', u'→', u'↓',
    // 0xB0
    u'º', u'¹', u'²', u'³', u'±', u'İ', u'ń', u'ű', u'µ', u'¿', u'÷', u'°', u'¼', u'½', u'¾', u'§',
    // 0xC0
    u'Á', u'À', u'É', u'È', u'Í', u'Ì', u'Ó', u'Ò', u'Ú', u'Ù', u'Ř', u'Č', u'Š', u'Ž', u'Ð', u'Ŀ',
    // 0xD0
    u'Â', u'Ä', u'Ê', u'Ë', u'Î', u'Ï', u'Ô', u'Ö', u'Û', u'Ü', u'ř', u'č', u'š', u'ž', u'đ', u'ŀ',
    // 0xE0
    u'Ã', u'Å', u'Æ', u'Œ', u'ŷ', u'Ý', u'Õ', u'Ø', u'Þ', u'Ŋ', u'Ŕ', u'Ć', u'Ś', u'Ź', u'Ŧ', u'ð',
    // 0xF0
    u'ã', u'å', u'æ', u'œ', u'ŵ', u'ý', u'õ', u'ø', u'þ', u'ŋ', u'ŕ', u'ć', u'ś', u'ź', u'ŧ', 0,
};

} // namespace

QChar receiverSymbol(unsigned char byte)
{
    // Four positions of the lower half differ from ASCII.
    switch (byte) {
    case 0x24:
        return QChar(u'¤');
    case 0x5E:
        return QChar(u'―');
    case 0x60:
        return QChar(u'‖');
    case 0x7E:
        return QChar(u'¯');
    default:
        break;
    }
    if (byte >= 0x20 && byte <= 0x7E)
        return QLatin1Char(static_cast<char>(byte));
    if (byte >= 0x80 && upperHalf[byte - 0x80] != 0)
        return QChar(upperHalf[byte - 0x80]);
    return QChar(u' ');
}

QString receiverText(const QByteArray &bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (char byte : bytes)
        text += receiverSymbol(static_cast<unsigned char>(byte));
    return text;
}

bool isPlainAscii(unsigned char byte)
{
    return byte >= 0x20 && byte <= 0x7E;
}

int countNotPlainAscii(const QByteArray &bytes)
{
    int count = 0;
    for (char byte : bytes)
        count += isPlainAscii(static_cast<unsigned char>(byte)) ? 0 : 1;
    return count;
}

namespace {

// The code of every symbol the table has, read from the table itself.
const QHash<char32_t, char> &codeOfSymbol()
{
    static const QHash<char32_t, char> codes = [] {
        QHash<char32_t, char> all;
        for (int byte = 0x20; byte <= 0xFF; ++byte) {
            const QChar symbol = receiverSymbol(static_cast<unsigned char>(byte));
            if (symbol != QLatin1Char(' ') || byte == 0x20)
                all.insert(symbol.unicode(), static_cast<char>(byte));
        }
        return all;
    }();
    return codes;
}

// The base letters of `character` in the table's codes where Unicode decomposes it into
// letters the table has and combining marks (accented letters, ligatures); nothing otherwise.
std::optional<QByteArray> baseLetters(const QString &character)
{
    QByteArray base;
    for (const char32_t part : character.normalized(QString::NormalizationForm_KD).toUcs4()) {
        if (const auto code = codeOfSymbol().constFind(part); code != codeOfSymbol().cend())
            base += *code;
        else if (QChar::category(part) != QChar::Mark_NonSpacing)
            return std::nullopt;
    }
    return base.isEmpty() ? std::nullopt : std::optional(base);
}

} // namespace

RdsConversion toRdsCharset(QStringView text)
{
    RdsConversion conversion;
    for (const char32_t character : text.toUcs4()) {
        if (const auto code = codeOfSymbol().constFind(character); code != codeOfSymbol().cend()) {
            conversion.bytes += *code;
            continue;
        }
        const QString original = QString::fromUcs4(&character, 1);
        const QByteArray replacement = baseLetters(original).value_or(QByteArray(" "));
        conversion.bytes += replacement;
        conversion.replacements.push_back({original, receiverText(replacement)});
    }
    return conversion;
}

} // namespace koltar
