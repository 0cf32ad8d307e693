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
