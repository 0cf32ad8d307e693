#include "commands/command_texts.h"

#include <QTimeZone>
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

// The clock time as group 4A defines it: UTC, and the zone's offset in half-hours
// with its sign in bit 5 of the last byte.
struct ZoneCase {
    const char *zone;
    QDateTime local; // in that zone
    QByteArray command;
    int offsetHalfHours;
};

TEST(ClockTime, StandardTimeIsUtcWithTheZonesOffset)
{
    const auto at = [](const char *zone, QDate date, QTime time) {
        return QDateTime(date, time, QTimeZone(zone));
    };
    const ZoneCase cases[] = {
        {"UTC", at("UTC", {2011, 6, 15}, {14, 37}), "TI1,179,94,233,64\r", 0},
        // UTC is still on the leap day before.
        {"Asia/Kolkata", at("Asia/Kolkata", {2024, 3, 1}, {3, 10, 59}), "TI1,215,163,90,11\r", 11},
        // +05:45 is no whole number of half-hours: +05:30 goes out.
        {"Asia/Kathmandu", at("Asia/Kathmandu", {2024, 1, 1}, {5, 30}), "TI1,215,43,123,75\r", 11},
        {"Pacific/Chatham", at("Pacific/Chatham", {2024, 6, 1}, {12, 0}), "TI1,216,91,115,217\r", 25},
        {"Australia/Adelaide in summer", at("Australia/Adelaide", {2024, 1, 15}, {9, 0}), "TI1,215,71,103,149\r", 21},
        {"Australia/Adelaide in winter", at("Australia/Adelaide", {2024, 7, 1}, {12, 0}), "TI1,216,152,39,147\r", 19},
        // West of UTC the sign bit is set; UTC is already on the next day, or year.
        {"America/St_Johns in summer", at("America/St_Johns", {2024, 7, 1}, {22, 0}), "TI1,216,154,7,165\r", -5},
        {"America/St_Johns on new year's eve", at("America/St_Johns", {2024, 12, 31}, {21, 0}), "TI1,218,8,7,167\r", -7},
        {"America/Los_Angeles", at("America/Los_Angeles", {2024, 2, 28}, {17, 5}), "TI1,215,162,17,112\r", -16},
        {"Pacific/Kiritimati", at("Pacific/Kiritimati", {2024, 6, 1}, {12, 0}), "TI1,216,91,96,28\r", 28},
    };
    for (const ZoneCase &c : cases) {
        SCOPED_TRACE(c.zone);
        ASSERT_TRUE(c.local.isValid()) << "time zone missing: install the Debian package tzdata";
        EXPECT_EQ(tiStandardTimeCommand(c.local), c.command);
        EXPECT_EQ(offsetHalfHours(c.local), c.offsetHalfHours);
    }
    // The default keeps the local time with a zero offset.
    EXPECT_EQ(tiCommand(at("Asia/Kolkata", {2024, 3, 1}, {3, 10})), "TI1,215,164,50,128\r");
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
