#include "commands/command_texts.h"

#include <chrono>
#include <gtest/gtest.h>

using namespace koltar;

namespace {

struct DateCase {
    LocalTime time;
    std::int32_t mjd;
    QByteArray command;
};

TEST(ClockTime, KnownDates)
{
    const DateCase cases[] = {
        {{2011, 1, 1, 0, 0}, 55562, "TI1,178,20,0,0\r"},
        {{2011, 6, 15, 14, 37}, 55727, "TI1,179,94,233,64\r"},
        {{2024, 2, 29, 23, 59}, 60369, "TI1,215,163,126,192\r"},
        {{1948, 8, 5, 0, 0}, 32768, "TI1,0,0,0,0\r"},
        {{1948, 8, 4, 0, 0}, 32767, "TI0,255,254,0,0\r"},
        {{2038, 4, 23, 0, 0}, 65536, "TI2,0,0,0,0\r"},
        {{2038, 4, 22, 0, 0}, 65535, "TI1,255,254,0,0\r"},
    };
    for (const DateCase &c : cases) {
        SCOPED_TRACE(c.command.constData());
        EXPECT_EQ(modifiedJulianDay(c.time.year, c.time.month, c.time.day), c.mjd);
        EXPECT_EQ(tiCommand(c.time), c.command);
    }
}

TEST(ClockTime, HourAndMinuteBits)
{
    for (int hour = 0; hour < 24; ++hour) {
        for (int minute = 0; minute < 60; ++minute) {
            const auto bytes = clockTimeBytes(55562, hour, minute);
            EXPECT_EQ(bytes[2] & 1, hour >= 16 ? 1 : 0) << hour;
            EXPECT_EQ(bytes[3] >> 4, hour & 15);
            EXPECT_EQ(((bytes[3] & 15) << 2) | (bytes[4] >> 6), minute);
            EXPECT_EQ(bytes[4] & 63, 0) << "offset sign and offset stay zero";
        }
    }
}

TEST(ClockTime, EveryDayFrom1900To2100MatchesDaysSince1858)
{
    using namespace std::chrono;
    const sys_days mjdEpoch = year {1858} / November / 17;
    for (sys_days day = year {1900} / January / 1; day <= sys_days {year {2100} / December / 31};
         day += days {1}) {
        const year_month_day date {day};
        const auto expected = static_cast<std::int32_t>((day - mjdEpoch).count());
        ASSERT_EQ(modifiedJulianDay(int(date.year()), int(unsigned(date.month())),
                                    int(unsigned(date.day()))),
                  expected)
            << int(date.year()) << "-" << unsigned(date.month()) << "-" << unsigned(date.day());
        const auto bytes = clockTimeBytes(expected, 0, 0);
        ASSERT_EQ((bytes[0] << 15) | (bytes[1] << 7) | (bytes[2] >> 1), expected & 0x1FFFF);
    }
}

} // namespace
