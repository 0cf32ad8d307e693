#include "commands/rds_charset.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unicode/translit.h>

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

bool inRdsCharset(unsigned char byte)
{
    if (byte < 0x80)
        return byte >= 0x20 && byte <= 0x7E;
    return upperHalf[byte - 0x80] != 0;
}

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
    if (!inRdsCharset(byte))
        return QChar(u' ');
    return byte < 0x80 ? QLatin1Char(static_cast<char>(byte)) : QChar(upperHalf[byte - 0x80]);
}

QString receiverText(const QByteArray &bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (char byte : bytes)
        text += receiverSymbol(static_cast<unsigned char>(byte));
    return text;
}

int countNotInRdsCharset(const QByteArray &bytes)
{
    int count = 0;
    for (char byte : bytes)
        count += inRdsCharset(static_cast<unsigned char>(byte)) ? 0 : 1;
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

// QString::fromUcs4 would take a leading U+FEFF for a byte-order mark and drop it.
QString textOf(const char32_t *begin, const char32_t *end)
{
    QString text;
    for (const char32_t *c = begin; c != end; ++c)
        text += QChar::fromUcs4(*c);
    return text;
}

std::optional<char> codeOf(char32_t character)
{
    const auto code = codeOfSymbol().constFind(character);
    return code == codeOfSymbol().cend() ? std::nullopt : std::optional(*code);
}

// Typographic punctuation to its plain form (Latin-ASCII would make « and »
// "<<" and ">>" and leave the bullet), spaces of every width to the space,
// invisible format characters (a byte-order mark, zero-width joiners) away;
// then every script to Latin (a language's own romanisation first, where it has
// one) and Latin to plain letters.
constexpr char16_t punctuationRules[] = uR"(
[\u2018\u2019\u201B\u2032\u0060] > \u0027;
[\u201C\u201D\u201E\u201F\u00AB\u00BB\u2033] > \u0022;
[\u2010\u2011\u2012\u2013\u2014\u2015\u2212\u2022] > \u002D;
\u2026 > '...';
[:Zs:] > ' ';
[:Cf:] > ;
)";

// Listeners read names as their language's standard romanisation writes them ("Kukushka",
// "Vasilis"), not as the scholarly one that ICU's Any-Latin follows ("Kukuška", "Basilēs").
// The language of a Cyrillic text is told by the letters only it uses; Russian otherwise.
std::u16string romanisationOf(QChar::Script script, const QList<char32_t> &text)
{
    const auto has = [&](std::u32string_view letters) {
        return std::any_of(text.begin(), text.end(), [&](char32_t c) { return letters.find(c) != letters.npos; });
    };
    if (script == QChar::Script_Greek)
        return u"Greek-Latin/UNGEGN";
    if (script != QChar::Script_Cyrillic)
        return {};
    if (has(U"ІіЇїЄєҐґ"))
        return u"Ukrainian-Latin/BGN";
    if (has(U"ЂђЈјЉљЊњЋћЏџ"))
        return u"Serbian-Latin/BGN";
    if (!has(U"ЫыЭэЁё") && has(U"ЪъЩщ"))
        return u"Bulgarian-Latin/BGN";
    return u"Russian-Latin/BGN";
}

QString folded(const QString &text, const std::u16string &romanisation)
{
    // A transliterator serves one thread at a time; one a romanisation, made once.
    static std::mutex inUse;
    static std::map<std::u16string, std::unique_ptr<icu::Transliterator>> made;
    const std::lock_guard lock(inUse);
    auto found = made.find(romanisation);
    if (found == made.end()) {
        std::u16string rules = punctuationRules;
        if (!romanisation.empty())
            rules += u"::" + romanisation + u";\n";
        rules += u"::Any-Latin;\n::Latin-ASCII;\n";
        UParseError where;
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> folding(icu::Transliterator::createFromRules(
            u"koltar-rds-folding", icu::UnicodeString(rules.data(), static_cast<std::int32_t>(rules.size())),
            UTRANS_FORWARD, where, status));
        found = made.emplace(romanisation, U_SUCCESS(status) ? std::move(folding) : nullptr).first;
    }
    if (!found->second)
        return text;
    icu::UnicodeString buffer(reinterpret_cast<const char16_t *>(text.utf16()),
                              static_cast<std::int32_t>(text.size()));
    found->second->transliterate(buffer);
    return QString(reinterpret_cast<const QChar *>(buffer.getBuffer()), buffer.length());
}

// The base letters of `character` in the table's codes where Unicode decomposes it into
// letters the table has and combining marks ("℃" is "°C"); nothing otherwise.
std::optional<QByteArray> baseLetters(char32_t character)
{
    QByteArray base;
    const QString decomposed =
        textOf(&character, &character + 1).normalized(QString::NormalizationForm_KD);
    for (const char32_t part : decomposed.toUcs4()) {
        if (const auto code = codeOf(part))
            base += *code;
        else if (QChar::category(part) != QChar::Mark_NonSpacing)
            return std::nullopt;
    }
    return base.isEmpty() ? std::nullopt : std::optional(base);
}

// `text` folded into the table's codes; a combining mark left alone goes.
QByteArray foldedCodes(const QString &text, const std::u16string &romanisation)
{
    QByteArray bytes;
    for (const char32_t character : folded(text, romanisation).toUcs4()) {
        if (const auto code = codeOf(character))
            bytes += *code;
        else if (const auto base = baseLetters(character))
            bytes += *base;
        else if (QChar::category(character) != QChar::Mark_NonSpacing)
            bytes += ' ';
    }
    return bytes;
}

// A letter of a script other than Latin: such letters fold word by word, so
// that the script's own rules apply and a word keeps no letter that the table
// happens to have (the α of "Ελλάδα").
bool isForeignLetter(char32_t character)
{
    switch (QChar::script(character)) {
    case QChar::Script_Unknown:
    case QChar::Script_Inherited:
    case QChar::Script_Common:
    case QChar::Script_Latin:
        return false;
    default:
        return true;
    }
}

// Where the run that starts at `start` ends, and whether it folds or is kept.
struct Run {
    qsizetype end;
    bool folds;
};

Run runAt(const QList<char32_t> &text, qsizetype start)
{
    qsizetype end = start + 1;
    if (isForeignLetter(text[start])) {
        const QChar::Script script = QChar::script(text[start]);
        while (end < text.size() && (QChar::script(text[end]) == script ||
                                     QChar::script(text[end]) == QChar::Script_Inherited))
            ++end;
        const bool allInTable = std::all_of(text.begin() + start, text.begin() + end,
                                            [](char32_t c) { return codeOf(c).has_value(); });
        return {end, !allInTable};
    }
    if (codeOf(text[start]))
        return {end, false};
    // Anything else folds on its own, with the marks that belong to it, and is
    // reported once however often it comes.
    while (end < text.size() && QChar::script(text[end]) == QChar::Script_Inherited &&
           !codeOf(text[end]))
        ++end;
    return {end, true};
}

} // namespace

RdsConversion toRdsCharset(QStringView text)
{
    const QList<uint> composed = text.toString().normalized(QString::NormalizationForm_C).toUcs4();
    const QList<char32_t> characters(composed.begin(), composed.end());
    RdsConversion conversion;
    QSet<QString> reported;
    for (qsizetype start = 0; start < characters.size();) {
        const Run run = runAt(characters, start);
        const QString original =
            textOf(characters.constData() + start, characters.constData() + run.end);
        if (!run.folds) {
            for (qsizetype i = start; i < run.end; ++i)
                conversion.bytes += *codeOf(characters[i]);
        } else {
            const QByteArray replacement =
                foldedCodes(original, romanisationOf(QChar::script(characters[start]), characters));
            conversion.bytes += replacement;
            if (!reported.contains(original)) {
                reported.insert(original);
                conversion.replacements.push_back({original, receiverText(replacement)});
            }
        }
        start = run.end;
    }
    return conversion;
}

} // namespace koltar
