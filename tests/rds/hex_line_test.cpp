#include "rds/hex_line.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

using namespace koltar::rds;

ReceivedGroup received(std::optional<std::uint16_t> a, std::optional<std::uint16_t> b,
                       std::optional<std::uint16_t> c, std::optional<std::uint16_t> d)
{
    ReceivedGroup group;
    group.blocks = {a, b, c, d};
    group.offsetCPrime = b && isVersionB(*b);
    return group;
}

TEST(GroupHexLine, FourBlocksOfFourUpperCaseDigitsAndLostOnesAsDashes)
{
    EXPECT_EQ(groupHexLine(Group {{0xF000, 0x0408, 0xE0CD, 0x4845}}), "F000 0408 E0CD 4845");
    EXPECT_EQ(groupHexLine(Group {{0x0001, 0x0000, 0x00AB, 0xFFFF}}), "0001 0000 00AB FFFF");
    EXPECT_EQ(groupHexLine(received(std::nullopt, 0x2583, 0x2065, std::nullopt)),
              "---- 2583 2065 ----");
    EXPECT_EQ(groupHexLine(ReceivedGroup {}), "---- ---- ---- ----");
}

TEST(GroupHexLine, ReadsTheLinesDecodersWrite)
{
    struct Case {
        QByteArray line;
        ReceivedGroup group;
    };
    const Case cases[] = {
        {"F000 0408 E0CD 4845", received(0xF000, 0x0408, 0xE0CD, 0x4845)},
        {"f000 0408 e0cd 4845", received(0xF000, 0x0408, 0xE0CD, 0x4845)},
        {"  \tF000 0408 E0CD 4845 \r\n", received(0xF000, 0x0408, 0xE0CD, 0x4845)},
        {"---- 2583 2065 ----", received(std::nullopt, 0x2583, 0x2065, std::nullopt)},
        {"---- ---- ---- ----", ReceivedGroup {}},
        // RDS Spy's time stamp, which redsea writes too when asked.
        {"6204 0130 966B 594C @2016/09/15 12:00:01.12", received(0x6204, 0x0130, 0x966B, 0x594C)},
        {"6204 0130 966B 594C\t@", received(0x6204, 0x0130, 0x966B, 0x594C)},
        // Version B: block 3 came with C′.
        {"9440 092E 9440 454E", received(0x9440, 0x092E, 0x9440, 0x454E)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        EXPECT_EQ(parseGroupHexLine(c.line), c.group);
    }
    EXPECT_TRUE(parseGroupHexLine("9440 092E 9440 454E")->offsetCPrime);
}

TEST(GroupHexLine, RefusesAnythingElse)
{
    const QByteArray lines[] = {
        "",
        "   ",
        "F000 0408 E0CD",
        "F000 0408 E0CD 484",
        "F000 0408 E0CD 48455",
        "F000 0408 E0CD 4845 1234",
        "F000  0408 E0CD 4845",
        "F000\t0408 E0CD 4845",
        "F0000408E0CD4845",
        "F000 0408 E0CD 4845@2016",
        "F000 0408 E0CD 4845 x",
        "G000 0408 E0CD 4845",
        "0x00 0408 E0CD 4845",
        "-000 0408 E0CD 4845",
        "+F00 0408 E0CD 4845",
        "F000 0408 E0CD ---",
        "F000 0408 E0CD -----",
        "#S1 F000 0408 E0CD 4845",
        "<recorder=\"RDS Spy\" date=\"2016-09-15\">",
        QByteArray("F000 0408 \0CD 4845", 19),
    };
    for (const QByteArray &line : lines)
        EXPECT_FALSE(parseGroupHexLine(line)) << line.toStdString();
}

// A hostile file: lines of random bytes, mostly of the characters that count.
// Whatever is read must be a group that writes back as the line did.
TEST(GroupHexLine, RandomLinesAreReadOnlyWhenTheyAreGroups)
{
    QRandomGenerator random(23);
    const QByteArray alphabet = "0123456789abcdefABCDEF- \t@x\r\n";
    int read = 0;
    for (int i = 0; i < 20000; ++i) {
        QByteArray line;
        if (random.bounded(2) == 0) {
            line = groupHexLine(Group {{std::uint16_t(random.bounded(0x10000)),
                                        std::uint16_t(random.bounded(0x10000)),
                                        std::uint16_t(random.bounded(0x10000)),
                                        std::uint16_t(random.bounded(0x10000))}});
            line[random.bounded(int(line.size()))] = alphabet[random.bounded(int(alphabet.size()))];
        } else {
            const int size = random.bounded(40);
            for (int j = 0; j < size; ++j) {
                line += random.bounded(8) == 0 ? char(random.bounded(256))
                                               : alphabet[random.bounded(int(alphabet.size()))];
            }
        }
        const std::optional<ReceivedGroup> group = parseGroupHexLine(line);
        if (group) {
            ++read;
            const QByteArray text = line.trimmed();
            EXPECT_EQ(groupHexLine(*group), text.left(19).toUpper()) << line.toStdString();
        }
    }
    EXPECT_GT(read, 1000);
}

TEST(GroupHexLine, WrittenLinesReadBack)
{
    QRandomGenerator random(29);
    for (int i = 0; i < 1000; ++i) {
        ReceivedGroup group;
        for (std::optional<std::uint16_t> &block : group.blocks) {
            if (random.bounded(4) != 0)
                block = std::uint16_t(random.bounded(0x10000));
        }
        group.offsetCPrime = group.blocks[1] && isVersionB(*group.blocks[1]);
        EXPECT_EQ(parseGroupHexLine(groupHexLine(group)), group);
    }
}

} // namespace
