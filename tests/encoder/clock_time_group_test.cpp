#include "commands/command_texts.h"
#include "commands/command_parser.h"
#include "encoder/core/station_groups.h"

#include <chrono>
#include <gtest/gtest.h>

using namespace koltar;

namespace {

struct CalendarTime {
    int year, month, day, hour, minute;
    bool operator==(const CalendarTime &) const = default;
};

std::ostream &operator<<(std::ostream &os, const CalendarTime &t)
{
    return os << t.year << '-' << t.month << '-' << t.day << ' ' << t.hour << ':' << t.minute;
}

// Reads a 4A group as a receiver does, from the bit layout of the group:
// block 2 bits 1-0 are MJD bits 16-15; block 3 bits 15-1 are MJD bits 14-0
// and bit 0 is hour bit 4; block 4 bits 15-12 are hour bits 3-0, bits 11-6
// the minute, bit 5 the offset sign and bits 4-0 the offset. The date comes
// from the MJD by the conversion formula of the standard's annex.
CalendarTime receiverClock(const koltar::rds::Group &group)
{
    const int mjd = ((group.blocks[1] & 3) << 15) | (group.blocks[2] >> 1);
    const int hour = ((group.blocks[2] & 1) << 4) | (group.blocks[3] >> 12);
    const int minute = (group.blocks[3] >> 6) & 63;

    const int yp = int((mjd - 15078.2) / 365.25);
    const int mp = int((mjd - 14956.1 - int(yp * 365.25)) / 30.6001);
    const int day = mjd - 14956 - int(yp * 365.25) - int(mp * 30.6001);
    const int k = (mp == 14 || mp == 15) ? 1 : 0;
    return {1900 + yp + k, mp - 1 - k * 12, day, hour, minute};
}

koltar::rds::Group clockGroupFor(const CalendarTime &t, const koltar::encoder::StationState &state)
{
    const QByteArray text = tiCommand({t.year, t.month, t.day, t.hour, t.minute});
    const koltar::ParseResult parsed = koltar::parseCommandLine(text.chopped(1));
    EXPECT_TRUE(parsed.command) << parsed.error.toStdString();
    return koltar::encoder::clockTimeGroup(state, std::get<koltar::SetClock>(*parsed.command).bytes);
}

TEST(ClockTimeGroup, DecodesBackToTheDateAndTimeSent)
{
    koltar::encoder::StationState state;
    state.pi = 0xC201;
    state.programmeType = 3;
    state.trafficProgramme = true;
    const CalendarTime times[] = {
        {2011, 1, 1, 0, 0},
        {2011, 6, 15, 14, 37},
        {2024, 2, 29, 23, 59},
    };
    for (const CalendarTime &time : times) {
        const koltar::rds::Group group = clockGroupFor(time, state);
        EXPECT_EQ(receiverClock(group), time);
        EXPECT_EQ(group.blocks[0], 0xC201);
        EXPECT_EQ(group.blocks[1] >> 11, 4 << 1) << "group 4, version A";
        EXPECT_EQ((group.blocks[1] >> 10) & 1, 1) << "TP";
        EXPECT_EQ((group.blocks[1] >> 5) & 31, 3) << "PTY";
        EXPECT_EQ((group.blocks[1] >> 2) & 7, 0) << "spare bits";
        EXPECT_EQ(group.blocks[3] & 63, 0) << "local time offset";
    }
}

TEST(ClockTimeGroup, EveryDayTheAnnexFormulaCovers)
{
    using namespace std::chrono;
    const koltar::encoder::StationState state;
    int step = 0;
    for (sys_days day = year {1900} / March / 1; day <= sys_days {year {2100} / February / 28};
         day += days {1}, ++step) {
        const year_month_day date {day};
        const CalendarTime time {int(date.year()), int(unsigned(date.month())),
                                 int(unsigned(date.day())), step % 24, step % 60};
        ASSERT_EQ(receiverClock(clockGroupFor(time, state)), time);
    }
}

} // namespace
