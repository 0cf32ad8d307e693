#include "commands/ps_cycle.h"
#include "support/case_name.h"

#include <gtest/gtest.h>

using namespace koltar;
using namespace std::chrono_literals;

namespace {

struct PsCycleCase {
    const char *name;
    std::vector<TimedCommand> actual;
    std::vector<TimedCommand> expected;
};

void PrintTo(const PsCycleCase &c, std::ostream *os) { *os << c.name; }

class PsCycle : public ::testing::TestWithParam<PsCycleCase> {};

TEST_P(PsCycle, PutsThePsFirstAndTheDsAfterThePause)
{
    EXPECT_EQ(GetParam().actual, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, PsCycle,
    ::testing::Values(
        PsCycleCase {"ScrollingWithSpeed", psCycle("PSRADIO\r", DsSetting {2, PsStep::Scrolling}),
                     {{0ms, "PSRADIO\r"}, {250ms, "DS4,1\r"}}},
        PsCycleCase {"PagedWithoutASpeedChosen", psCycle("PSPAGE\r", DsSetting {-1, PsStep::Paged}),
                     {{0ms, "PSPAGE\r"}, {250ms, "DS1,8\r"}}},
        PsCycleCase {"ItsOwnPause", psCycle("PSRADIO\r", DsSetting {8, PsStep::Paged}, 40ms),
                     {{0ms, "PSRADIO\r"}, {40ms, "DS10,8\r"}}},
        PsCycleCase {"SpeedNotKnown", psCycle("PSRADIO\r", std::nullopt), {{0ms, "PSRADIO\r"}}}),
    caseName);

} // namespace
