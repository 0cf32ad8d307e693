#include "link/giving_up.h"
#include "support/case_name.h"

#include <gtest/gtest.h>

using namespace koltar;

namespace {

struct GivingUpCase {
    const char *name;
    qint64 queued;
    qint64 handedOver;
    bool onlyOurs;
    bool emptyTheQueue;
    const char *reason;
};

void PrintTo(const GivingUpCase &c, std::ostream *os) { *os << c.name; }

class GivingUpOnALine : public ::testing::TestWithParam<GivingUpCase> {};

// The output queue is shared by every program with the port open, and emptying it takes all
// of it: the result says when that may have been more than the cycle's own bytes.
TEST_P(GivingUpOnALine, EmptiesTheQueueOnlyWhenSomethingWaitsAndSaysWhose)
{
    const GivingUpCase &c = GetParam();
    const GivingUp plan = givingUp(c.queued, c.handedOver, c.onlyOurs);
    EXPECT_EQ(plan.emptyTheQueue, c.emptyTheQueue);
    EXPECT_EQ(plan.reason.toStdString(), c.reason);
}

INSTANTIATE_TEST_SUITE_P(
    Queues, GivingUpOnALine,
    ::testing::Values(
        // Bytes still in the cycle's own hands, or already out of the terminal (a
        // pseudo-terminal's reader has them): nothing to empty, nobody's bytes lost.
        GivingUpCase {"NothingQueued", 0, 30, false, false, "gave up: the line did not drain"},
        GivingUpCase {"OnlyTheCyclesBytesQueued", 40, 70, true, true, "gave up: the line did not drain"},
        GivingUpCase {"MoreQueuedThanTheCycleWrote", 120, 70, false, true,
                      "gave up: the line did not drain; discarded the 120 bytes waiting on it, at least 50 "
                      "of them other programs' output"},
        GivingUpCase {"OthersMayHaveWritten", 60, 70, false, true,
                      "gave up: the line did not drain; discarded the 60 bytes waiting on it, which may "
                      "have included other programs' output"}),
    caseName);

} // namespace
