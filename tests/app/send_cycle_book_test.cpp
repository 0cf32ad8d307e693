#include "app/send_cycle_book.h"

#include <gtest/gtest.h>

using namespace koltar;
using namespace std::chrono_literals;

namespace {

PlannedCycle bookedCycle(CycleKind kind)
{
    return PlannedCycle {{}, {}, {}, kind};
}

} // namespace

TEST(SendCycleBook, PausesAddUpBeforeTheNextCommandOnly)
{
    SendCycleBook book;
    book.beginPlan({.label = QStringLiteral("PS")}, CycleKind::Action);
    book.setPort(QStringLiteral("ttyUSB0"), TextBytes::RdsCharset);
    book.addCommand("A\r");
    book.addPause(100ms);
    book.addPause(50ms);
    book.addCommand("B\r");
    book.addCommand("C\r");
    const std::optional<PlannedCycle> planned = book.takePlanned();
    ASSERT_TRUE(planned);
    const std::vector<TimedCommand> expected {{0ms, "A\r"}, {150ms, "B\r"}, {0ms, "C\r"}};
    EXPECT_EQ(planned->request.commands, expected);
    EXPECT_EQ(planned->record.commands, QByteArrayList({"A\r", "B\r", "C\r"}));
    EXPECT_EQ(planned->request.device, QStringLiteral("ttyUSB0"));
    EXPECT_EQ(planned->record.port, QStringLiteral("ttyUSB0"));
    EXPECT_EQ(planned->record.textBytes, TextBytes::RdsCharset);
}

// A write after the cycle has been handed over must not reach the next one.
TEST(SendCycleBook, NothingOutsideAPlanReachesTheNext)
{
    SendCycleBook book;
    book.beginPlan({}, CycleKind::Action);
    book.addCommand("A\r");
    ASSERT_TRUE(book.takePlanned());
    EXPECT_FALSE(book.takePlanned());
    book.addCommand("late\r");
    book.addPause(250ms);
    book.addNote(QStringLiteral("late note"));
    book.beginPlan({}, CycleKind::Action);
    book.addCommand("B\r");
    const std::optional<PlannedCycle> next = book.takePlanned();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->request.commands, std::vector<TimedCommand>({{0ms, "B\r"}}));
    EXPECT_TRUE(next->record.notes.isEmpty());
}

// Ticks can overlap when the port is slow: the clock panel is on until the last has ended,
// whatever else ends meanwhile.
TEST(SendCycleBook, AClockTickRunsUntilTheLastTickHasEnded)
{
    SendCycleBook book;
    book.markRunning(1, bookedCycle(CycleKind::ClockTick));
    book.markRunning(2, bookedCycle(CycleKind::Action));
    book.markRunning(3, bookedCycle(CycleKind::ClockTick));
    ASSERT_NE(book.running(2), nullptr);
    EXPECT_EQ(book.running(2)->kind, CycleKind::Action);
    EXPECT_EQ(book.running(99), nullptr);

    ASSERT_TRUE(book.takeRunning(1));
    EXPECT_TRUE(book.clockTickRunning());
    ASSERT_TRUE(book.takeRunning(2));
    EXPECT_FALSE(book.takeRunning(99));
    EXPECT_TRUE(book.clockTickRunning());
    ASSERT_TRUE(book.takeRunning(3));
    EXPECT_FALSE(book.clockTickRunning());

    // A result reported twice ends nothing more.
    EXPECT_FALSE(book.takeRunning(3));
    EXPECT_EQ(book.running(3), nullptr);
    book.markRunning(4, bookedCycle(CycleKind::ClockTick));
    EXPECT_TRUE(book.clockTickRunning());
}
