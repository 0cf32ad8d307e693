#include "commands/rds_charset.h"

#include <gtest/gtest.h>

using namespace koltar;

namespace koltar {

void PrintTo(const RdsReplacement &r, std::ostream *os)
{
    *os << '"' << r.original.toStdString() << "\" -> \"" << r.replacement.toStdString() << '"';
}

} // namespace koltar

namespace {

using koltar::receiverText;

TEST(RdsCharset, AsciiShowsAsItselfButForFourPositions)
{
    const QString differing = QStringLiteral("$^`~");
    for (int byte = 0x20; byte <= 0x7E; ++byte) {
        const QChar shown = koltar::receiverSymbol(static_cast<unsigned char>(byte));
        EXPECT_EQ(shown == QChar(byte), !differing.contains(QChar(byte))) << byte;
        EXPECT_TRUE(koltar::inRdsCharset(static_cast<unsigned char>(byte)));
    }
    EXPECT_EQ(receiverText("$^`~"), QStringLiteral("¤―‖¯"));
}

TEST(RdsCharset, Utf8CharacterShowsAsTwoTableSymbols)
{
    // What the panel sends for "é", "ü" and "€", and what a receiver makes of it.
    EXPECT_EQ(receiverText("\xC3\xA9"), QStringLiteral("È€"));
    EXPECT_EQ(receiverText("\xC3\xBC"), QStringLiteral("È¼"));
    EXPECT_EQ(receiverText("\xE2\x82\xAC"), QStringLiteral("Æé←"));
    EXPECT_EQ(koltar::countNotInRdsCharset("caf\xC3\xA9!"), 0) << "every byte of UTF-8 is a table position";
}

TEST(RdsCharset, ControlCodesAndUnassignedPositionsAreBlankAndFlagged)
{
    for (int byte = 0; byte <= 0xFF; ++byte) {
        const bool lacking = byte < 0x20 || byte == 0x7F || byte == 0xFF;
        EXPECT_EQ(koltar::inRdsCharset(static_cast<unsigned char>(byte)), !lacking) << byte;
        if (lacking) {
            EXPECT_EQ(koltar::receiverSymbol(static_cast<unsigned char>(byte)), QChar(u' ')) << byte;
        }
    }
    EXPECT_EQ(koltar::countNotInRdsCharset(QByteArray("a\x00\x0A\x0D\x1F\x7F\xFF\x82", 8)), 6);
}

} // namespace

namespace {

using koltar::RdsReplacement;
using koltar::toRdsCharset;

TEST(RdsConversion, TextBecomesTheTableCodesWithEachReplacementListed)
{
    struct Case {
        QString text;
        QByteArray bytes;
        std::vector<RdsReplacement> replacements;
    };
    const Case cases[] = {
        {"Radio 1", "Radio 1", {}},
        {QStringLiteral("Beyonc\u00e9"), "Beyonc\x82", {}},
        {QStringLiteral("Mot\u00f6rhead"), "Mot\x97rhead", {}},
        {QStringLiteral("Sigur R\u00f3s"), "Sigur R\x86s", {}},
        {QStringLiteral("\u0152uvre \u00a3 $"), "\xE3uvre \xAA \xAB", {}},
        // Composed first: an accent stored apart from its letter finds the table's letter.
        {QStringLiteral("Beyonce\u0301"), "Beyonc\x82", {}},
        {QStringLiteral("Mo\u0308tley Cru\u0308e"), "M\x97tley Cr\x99" "e", {}},
        // Typographic punctuation to its plain form.
        {QStringLiteral("Beyonc\u00e9 \u2014 Halo"), "Beyonc\x82 - Halo", {{QStringLiteral("\u2014"), "-"}}},
        {QStringLiteral("\u201cquoted\u201d"), "\"quoted\"", {{QStringLiteral("\u201c"), "\""}, {QStringLiteral("\u201d"), "\""}}},
        {QStringLiteral("M\u00f6tley Cr\u00fce \u2013 Don\u2019t Stop"), "M\x97tley Cr\x99" "e - Don't Stop",
         {{QStringLiteral("\u2013"), "-"}, {QStringLiteral("\u2019"), "'"}}},
        {QStringLiteral("\u2018a\u2032 \u201eb\u00abc\u00bbd\u2033"), "'a' \"b\"c\"d\"",
         {{QStringLiteral("\u2018"), "'"}, {QStringLiteral("\u2032"), "'"}, {QStringLiteral("\u201e"), "\""},
          {QStringLiteral("\u00ab"), "\""}, {QStringLiteral("\u00bb"), "\""}, {QStringLiteral("\u2033"), "\""}}},
        {QStringLiteral("1\u20122\u22123 \u2022 Wait\u2026"), "1-2-3 - Wait...",
         {{QStringLiteral("\u2012"), "-"}, {QStringLiteral("\u2212"), "-"}, {QStringLiteral("\u2022"), "-"},
          {QStringLiteral("\u2026"), "..."}}},
        {QStringLiteral("a\u00a0b\u202fc\u2009d"), "a b c d",
         {{QStringLiteral("\u00a0"), " "}, {QStringLiteral("\u202f"), " "}, {QStringLiteral("\u2009"), " "}}},
        // Invisible format characters go: a byte-order mark, a zero-width space.
        {QStringLiteral("\ufeffRadio\u200bX"), "RadioX", {{QStringLiteral("\ufeff"), ""}, {QStringLiteral("\u200b"), ""}}},
        // Letters with a stroke or a hook to their base; the table's own letters stay.
        {QStringLiteral("\u0141\u00f3d\u017a"), "L\x86" "d\xfd", {{QStringLiteral("\u0141"), "L"}}},
        {QStringLiteral("Ma\u0142a \u0105"), "Mala a", {{QStringLiteral("\u0142"), "l"}, {QStringLiteral("\u0105"), "a"}}},
        {QStringLiteral("\u0110 \u0127 \u0192 \u0131 \u0111 \u00d0"), "D h f \x9e \xde \xce",
         {{QStringLiteral("\u0110"), "D"}, {QStringLiteral("\u0127"), "h"}, {QStringLiteral("\u0192"), "f"}}},
        {QStringLiteral("\ufb01n \u01c5"), "fin Dz", {{QStringLiteral("\ufb01"), "fi"}, {QStringLiteral("\u01c5"), "Dz"}}},
        // Other scripts to Latin, a word at a time, even letters the table has (\u03b1).
        {QStringLiteral("\u0395\u03bb\u03bb\u03ac\u03b4\u03b1"), "Ellada",
         {{QStringLiteral("\u0395\u03bb\u03bb\u03ac\u03b4\u03b1"), "Ellada"}}},
        {QStringLiteral("\u041c\u043e\u0441\u043a\u0432\u0430 - \u041c\u043e\u0441\u043a\u0432\u0430"), "Moskva - Moskva",
         {{QStringLiteral("\u041c\u043e\u0441\u043a\u0432\u0430"), "Moskva"}}},
        {QStringLiteral("\u03b1 \u03c0"), "\xa1 \xa8", {}},
        // A language's own romanisation, as listeners read its names.
        {QStringLiteral("\u041a\u0443\u043a\u0443\u0448\u043a\u0430"), "Kukushka",
         {{QStringLiteral("\u041a\u0443\u043a\u0443\u0448\u043a\u0430"), "Kukushka"}}},
        {QStringLiteral("\u0392\u03b1\u03c3\u03af\u03bb\u03b7\u03c2 \u03a4\u03c3\u03b9\u03c4\u03c3\u03ac\u03bd\u03b7\u03c2"),
         "Vasilis Tsitsanis",
         {{QStringLiteral("\u0392\u03b1\u03c3\u03af\u03bb\u03b7\u03c2"), "Vasilis"},
          {QStringLiteral("\u03a4\u03c3\u03b9\u03c4\u03c3\u03ac\u03bd\u03b7\u03c2"), "Tsitsanis"}}},
        {QStringLiteral("\u041a\u0438\u0457\u0432"), "Kyyiv", {{QStringLiteral("\u041a\u0438\u0457\u0432"), "Kyyiv"}}},
        {QStringLiteral("\u0412\u043b\u0430\u0434\u0438\u043c\u0438\u0440 \u0412\u044b\u0441\u043e\u0446\u043a\u0438\u0439"),
         "Vladimir Vysotskiy",
         {{QStringLiteral("\u0412\u043b\u0430\u0434\u0438\u043c\u0438\u0440"), "Vladimir"},
          {QStringLiteral("\u0412\u044b\u0441\u043e\u0446\u043a\u0438\u0439"), "Vysotskiy"}}},
        // Nothing the table has: a space, reported once however often it comes.
        {QStringLiteral("Top \U0001F3B5"), "Top  ", {{QStringLiteral("\U0001F3B5"), " "}}},
        {QStringLiteral("\u2605x\u2605\u2605"), " x  ", {{QStringLiteral("\u2605"), " "}}},
        {QStringLiteral("\u2764\ufe0f!"), " !", {{QStringLiteral("\u2764\ufe0f"), " "}}},
        {QStringLiteral("a^b~c`"), "a b c'", {{"^", " "}, {"~", " "}, {"`", "'"}}},
        {QStringLiteral("tab\there"), "tab here", {{"\t", " "}}},
        // Unicode's decomposition where the folding leaves a symbol.
        {QStringLiteral("20\u2103"), "20\xbb" "C", {{QStringLiteral("\u2103"), "\u00b0C"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const koltar::RdsConversion conversion = toRdsCharset(c.text);
        EXPECT_EQ(conversion.bytes, c.bytes);
        EXPECT_EQ(conversion.replacements, c.replacements);
    }
}

TEST(RdsConversion, EverySymbolOfTheTableConvertsBackToItsCode)
{
    for (int byte = 0x21; byte <= 0xFF; ++byte) {
        const QChar symbol = koltar::receiverSymbol(static_cast<unsigned char>(byte));
        if (symbol == QLatin1Char(' '))
            continue;
        EXPECT_EQ(toRdsCharset(QString(symbol)).bytes, QByteArray(1, static_cast<char>(byte))) << byte;
    }
}

} // namespace
