#include "commands/value_tables.h"

#include <gtest/gtest.h>

using namespace koltar;

namespace {

TEST(FrequencyCode, ReadsEitherSeparatorAndAWholeNumberWithOrWithoutItsZero)
{
    struct Case {
        const char *text;
        std::optional<int> code;
    };
    const Case cases[] = {
        {"87.5", 0},     {"87,5", 0},      {"99.1", 116}, {"99,1", 116},   {"98", 105},
        {"98.0", 105},   {"98,0", 105},      {"107.9", 204}, {"087.5", 0},
        {"87.4", std::nullopt}, {"108", std::nullopt}, {"108.0", std::nullopt},
        {"99.10", std::nullopt}, {"99.", std::nullopt}, {".5", std::nullopt},
        {"", std::nullopt}, {"N/A", std::nullopt}, {" 99.1", std::nullopt},
        {"99.1 ", std::nullopt}, {"-99.1", std::nullopt}, {"99:1", std::nullopt},
        // Digits enough to overflow any integer are no frequency either.
        {"0987.5", std::nullopt}, {"11111111111", std::nullopt}, {"99999999999999999999.9", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(frequencyCode(QString::fromLatin1(c.text)), c.code) << c.text;
}

TEST(FrequencyCode, EveryEntryOfTheListReadsBackAsItsIndex)
{
    for (const QString &point : {QStringLiteral("."), QStringLiteral(",")}) {
        const QStringList entries = frequencyEntries(point);
        for (int code = 0; code < frequencyNotAvailableIndex; ++code)
            EXPECT_EQ(frequencyCode(entries[code]), code) << entries[code].toStdString();
    }
}

} // namespace
