#include "commands/rds_charset.h"

#include <gtest/gtest.h>

using namespace koltar;

namespace {

using koltar::receiverText;

TEST(RdsCharset, AsciiShowsAsItselfButForFourPositions)
{
    const QString differing = QStringLiteral("$^`~");
    for (int byte = 0x20; byte <= 0x7E; ++byte) {
        const QChar shown = koltar::receiverSymbol(static_cast<unsigned char>(byte));
        EXPECT_EQ(shown == QChar(byte), !differing.contains(QChar(byte))) << byte;
        EXPECT_TRUE(koltar::isPlainAscii(static_cast<unsigned char>(byte)));
    }
    EXPECT_EQ(receiverText("$^`~"), QStringLiteral("¤―‖¯"));
}

TEST(RdsCharset, Utf8CharacterShowsAsTwoTableSymbols)
{
    // What the panel sends for "é", "ü" and "€", and what a receiver makes of it.
    EXPECT_EQ(receiverText("\xC3\xA9"), QStringLiteral("È€"));
    EXPECT_EQ(receiverText("\xC3\xBC"), QStringLiteral("È¼"));
    EXPECT_EQ(receiverText("\xE2\x82\xAC"), QStringLiteral("Æé←"));
    EXPECT_EQ(koltar::countNotPlainAscii("caf\xC3\xA9!"), 2);
}

TEST(RdsCharset, ControlCodesAreBlankAndFlagged)
{
    EXPECT_EQ(receiverText(QByteArray("\x00\x0A\x0D\x1F\x7F\xFF", 6)), QString(6, u' '));
    EXPECT_EQ(koltar::countNotPlainAscii(QByteArray("\x00\x0A\x0D\x1F\x7F\xFF", 6)), 6);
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
        // No code: the base letter where Unicode decomposes the character.
        {QStringLiteral("Ma\u0142a \u0105"), "Ma a a", {{QStringLiteral("\u0142"), " "}, {QStringLiteral("\u0105"), "a"}}},
        {QStringLiteral("\ufb01n"), "fin", {{QStringLiteral("\ufb01"), "fi"}}},
        {QStringLiteral("\u201cHit\u201d"), " Hit ", {{QStringLiteral("\u201c"), " "}, {QStringLiteral("\u201d"), " "}}},
        {QStringLiteral("Top \U0001F3B5"), "Top  ", {{QStringLiteral("\U0001F3B5"), " "}}},
        {QStringLiteral("a^b~c`"), "a b c ", {{"^", " "}, {"~", " "}, {"`", " "}}},
        {QStringLiteral("tab\there"), "tab here", {{"\t", " "}}},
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
