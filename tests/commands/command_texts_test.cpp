#include "commands/command_texts.h"
#include "platform/utf8_cut.h"

#include <gtest/gtest.h>

using namespace koltar;

namespace {

struct TextCase {
    const char *name;
    QByteArray actual;
    QByteArray expected;
};

void PrintTo(const TextCase &c, std::ostream *os) { *os << c.name; }

class CommandText : public ::testing::TestWithParam<TextCase> {};

TEST_P(CommandText, IsExactBytes)
{
    EXPECT_EQ(GetParam().actual, GetParam().expected);
}

const std::array<QByteArray, 10> noPages {};

std::array<QByteArray, 10> pages(std::initializer_list<std::pair<int, QByteArray>> set)
{
    std::array<QByteArray, 10> result {};
    for (const auto &[number, text] : set)
        result[number - 1] = text;
    return result;
}

INSTANTIATE_TEST_SUITE_P(
    StationData, CommandText,
    ::testing::Values(
        TextCase {"PI initial text", piCommand("F000"), "PI240,0\r"},
        TextCase {"PI 1234", piCommand("1234"), "PI18,52\r"},
        TextCase {"PI lower case", piCommand("abcd"), "PI171,205\r"},
        TextCase {"PI one digit", piCommand("7"), "PI0,7\r"},
        TextCase {"PI FFFF", piCommand("FFFF"), "PI255,255\r"},
        TextCase {"PI 0000", piCommand("0000"), "PI0,0\r"},
        TextCase {"PI empty", piCommand(""), "PI0,0\r"},
        TextCase {"PI bad digit", piCommand("12G4"), "PI0,0\r"},
        TextCase {"PI leading space", piCommand(" F00"), "PI0,0\r"},
        TextCase {"PI trailing space", piCommand("F00 "), "PI0,0\r"},
        TextCase {"PI sign", piCommand("-1"), "PI0,0\r"},
        TextCase {"PI prefix", piCommand("0x12"), "PI0,0\r"},
        TextCase {"PI five digits exceed a byte", piCommand("12345"), "PI291,69\r"},
        TextCase {"PI negative 32-bit value", piCommand("FFFFFF00"), "PI-1,0\r"},
        TextCase {"PI negative remainder", piCommand("80000001"), "PI-8388607,-255\r"},
        TextCase {"PI more than 32 bits", piCommand("123456789"), "PI0,0\r"},
        TextCase {"PT none", ptCommand(0), "PT0\r"},
        TextCase {"PT alarm", ptCommand(31), "PT31\r"},
        TextCase {"PT no selection", ptCommand(-1), "PT-1\r"},
        TextCase {"DI compressed", diCommand(4), "DI4\r"},
        TextCase {"DI no selection", diCommand(-1), "DI-1\r"},
        TextCase {"RT untrimmed", rtCommand(" This is an example "), "RT This is an example \r"},
        TextCase {"RT UTF-8 bytes", rtCommand("Caf\xc3\xa9"), "RTCaf\xc3\xa9\r"},
        TextCase {"RT empty", rtCommand(""), "RT\r"},
        TextCase {"TA on", flagCommand("TA", true), "TA1\r"},
        TextCase {"MS off", flagCommand("MS", false), "MS0\r"},
        TextCase {"store", storeMemoryCommand(), "SM\r"},
        TextCase {"recall", recallMemoryCommand(), "RM\r"}));

INSTANTIATE_TEST_SUITE_P(
    ProgrammeServiceName, CommandText,
    ::testing::Values(
        TextCase {"scrolling", psScrollingCommand("HELLO WORLD"), "PSHELLO WORLD\r"},
        TextCase {"scrolling empty", psScrollingCommand(""), "PS\r"},
        TextCase {"rolling", psRollingCommand("HELLO WORLD"), "PSHELLO WORLD HELLO W\r"},
        TextCase {"rolling short", psRollingCommand("ABC"), "PSABC ABC\r"},
        TextCase {"rolling empty", psRollingCommand(""), "PS \r"},
        // "é" would straddle byte 7: the repeat stops before it.
        TextCase {"rolling keeps characters whole", psRollingCommand("RADIO \xc3\xa9t\xc3\xa9"),
                  "PSRADIO \xc3\xa9t\xc3\xa9 RADIO \r"},
        TextCase {"paged RADIO/FM",
                  psPagedCommand(psPagesAsSent(pages({{1, "RADIO"}, {3, "FM"}}))),
                  "PSRADIO   FM      \r"},
        TextCase {"paged all empty", psPagedCommand(psPagesAsSent(noPages)), "PS\r"},
        TextCase {"DS 2 sec", dsCommand(2, PsStep::Scrolling), "DS4,1\r"},
        TextCase {"DS 5 sec paged", dsCommand(8, PsStep::Paged), "DS10,8\r"},
        TextCase {"DS no speed", dsCommand(-1, PsStep::Scrolling), "DS1,1\r"},
        TextCase {"DS no speed paged", dsCommand(-1, PsStep::Paged), "DS1,8\r"}));

INSTANTIATE_TEST_SUITE_P(
    AlternativeFrequencies, CommandText,
    ::testing::Values(
        TextCase {"count 0", afCommand(0, {1, 2, 3, 4, 5, 6, 7}), "AF0\r"},
        TextCase {"no count", afCommand(-1, {1, 2, 3, 4, 5, 6, 7}), "AF0\r"},
        TextCase {"two alternatives", afCommand(2, {105, 116, 130, 205, 205, 205, 205}),
                  "AF227,105,116,130,205,205,205,205\r"},
        TextCase {"one alternative", afCommand(1, {5, 25, 205, 205, 205, 205, 205}),
                  "AF226,5,25,205,205,205,205,205\r"},
        TextCase {"lists without selection", afCommand(1, {5, 25, -1, -1, -1, -1, -1}),
                  "AF226,5,25,-1,-1,-1,-1,-1\r"},
        TextCase {"six alternatives, band edges", afCommand(6, {0, 204, 1, 2, 3, 4, 5}),
                  "AF231,0,204,1,2,3,4,5\r"},
        // A list counted by what it carries, the first code in the local place.
        TextCase {"counted list of one", afListCommand({25}), "AF225,25,205,205,205,205,205,205\r"},
        TextCase {"counted list of two", afListCommand({116, 130}), "AF226,116,130,205,205,205,205,205\r"},
        TextCase {"counted list of seven", afListCommand({1, 204, 2, 3, 4, 5, 6}),
                  "AF231,1,204,2,3,4,5,6\r"}));

struct PagesCase {
    const char *name;
    std::array<QByteArray, 10> pages;
    std::array<QByteArray, 10> sent;
};

void PrintTo(const PagesCase &c, std::ostream *os) { *os << c.name; }

class PsPages : public ::testing::TestWithParam<PagesCase> {};

TEST_P(PsPages, CutAndFilled)
{
    EXPECT_EQ(psPagesAsSent(GetParam().pages), GetParam().sent);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PsPages,
    ::testing::Values(
        PagesCase {"filled to eight, empty stay empty", pages({{1, "RADIO"}, {3, "FM"}}),
                   pages({{1, "RADIO   "}, {3, "FM      "}})},
        PagesCase {"single space becomes a blank page", pages({{2, " "}}),
                   pages({{2, "        "}})},
        PagesCase {"eight unchanged", pages({{1, "ABCDEFGH"}}), pages({{1, "ABCDEFGH"}})},
        PagesCase {"only page 1 is cut", pages({{1, "ABCDEFGHIJ"}, {10, "KLMNOPQRST"}}),
                   pages({{1, "ABCDEFGH"}, {10, "KLMNOPQRST"}})},
        PagesCase {"fill counts bytes", pages({{4, "CAF\xc3\x89"}}),
                   pages({{4, "CAF\xc3\x89   "}})},
        PagesCase {"page 1 cut keeps characters whole", pages({{1, "RADIO\xe2\x82\xac\xe2\x82\xac"}}),
                   pages({{1, "RADIO\xe2\x82\xac"}})},
        PagesCase {"page 1 cut before a straddling character", pages({{1, "RADIOS\xe2\x82\xac"}}),
                   pages({{1, "RADIOS  "}})}));

struct CutCase {
    QByteArray text;
    qsizetype maxBytes;
    QByteArray expected;
};

TEST(Utf8Prefix, NeverSplitsACharacter)
{
    const CutCase cases[] = {
        {"ABCDEFGHIJ", 8, "ABCDEFGH"},
        {"ABC", 8, "ABC"},
        {"ABCDEFG\xc3\xa9", 8, "ABCDEFG"},
        {"ABCDEF\xc3\xa9", 8, "ABCDEF\xc3\xa9"},
        {"\xf0\x9f\x93\xbb\xf0\x9f\x93\xbb", 7, "\xf0\x9f\x93\xbb"},
        // Invalid bytes are single characters of their own.
        {"\xff\xfe\xfd\xfc", 2, "\xff\xfe"},
        {"ABCDEFG\xe2\x82", 8, "ABCDEFG\xe2"},
    };
    for (const CutCase &c : cases)
        EXPECT_EQ(utf8Prefix(c.text, c.maxBytes), c.expected) << c.text.toHex().constData();
}

} // namespace
