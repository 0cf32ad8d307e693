/*
 * The PS period is the speed value times 500 ms, checked at three speeds.
 */
#include "encoder/core/ps_display.h"

#include <gtest/gtest.h>

namespace {

TEST(PsDisplay, SpeedIsHalfSecondsPerStep)
{
    EXPECT_EQ(koltar::encoder::psPeriodMs(1), 500);
    EXPECT_EQ(koltar::encoder::psPeriodMs(2), 1000);
    EXPECT_EQ(koltar::encoder::psPeriodMs(10), 5000);
}

} // namespace
