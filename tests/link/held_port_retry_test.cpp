#include "link/held_port_retry.h"
#include "support/case_name.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace koltar;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;
using Outcome = std::optional<PortFailureKind>; // nothing: the port opens

constexpr auto Held = PortFailureKind::HeldByAnotherProgram;
constexpr auto ServerBusy = PortFailureKind::ConnectionClosed;
constexpr int AsTimeAllows = 0;
constexpr int NeverStop = 0;

struct RetryCase {
    const char *name;
    PortFailureKind heldKind;
    std::vector<Outcome> tries; // what each try comes to; the last again for any after it
    std::chrono::milliseconds waitWhileHeld;
    std::chrono::milliseconds eachTryTakes;
    int stopAtPause; // the wait says stop when asked for this pause, counted from 1
    Outcome result;
    int triesMade;
};

void PrintTo(const RetryCase &c, std::ostream *os) { *os << c.name; }

class OpenWhileHeld : public ::testing::TestWithParam<RetryCase> {};

// Time passes only by the tries and the pauses asked for, so that the bound is exact.
TEST_P(OpenWhileHeld, TriesAgainOnlyWhileHeldAndWithinTheTime)
{
    const RetryCase &c = GetParam();
    const Clock::time_point start {};
    Clock::time_point now = start;
    std::vector<Clock::time_point> pauseEnds;
    int tries = 0;
    const auto openOnce = [&]() -> PortResult {
        const Outcome outcome = c.tries.at(std::min<std::size_t>(std::size_t(tries), c.tries.size() - 1));
        ++tries;
        now += c.eachTryTakes;
        if (!outcome)
            return {};
        return PortFailure {*outcome, QStringLiteral("/dev/ttyS0"), {}};
    };
    const CycleWait wait = [&](std::chrono::milliseconds pause) {
        EXPECT_GT(pause, 0ms);
        EXPECT_LE(pause, 20ms);
        now += pause;
        pauseEnds.push_back(now);
        return int(pauseEnds.size()) != c.stopAtPause;
    };

    const PortResult opened = openRetryingWhileHeld(wait, c.waitWhileHeld, c.heldKind, openOnce, [&] { return now; });

    EXPECT_EQ(opened.failure() ? Outcome(opened.failure()->kind) : Outcome(), c.result);
    if (c.triesMade != AsTimeAllows)
        EXPECT_EQ(tries, c.triesMade);
    else
        EXPECT_GE(now - start, c.waitWhileHeld) << "gave up before the time was out";
    EXPECT_EQ(std::size_t(tries), pauseEnds.size() + (c.stopAtPause == NeverStop ? 1 : 0));
    for (const Clock::time_point end : pauseEnds)
        EXPECT_LE(end - start, c.waitWhileHeld) << "a pause reached past the time";
}

INSTANTIATE_TEST_SUITE_P(
    Tries, OpenWhileHeld,
    ::testing::Values(
        RetryCase {"OpensAtOnce", Held, {Outcome()}, 1000ms, 0ms, NeverStop, Outcome(), 1},
        RetryCase {"HeldThenFree", Held, {Held, Held, Outcome()}, 1000ms, 0ms, NeverStop, Outcome(), 3},
        RetryCase {"HeldPastTheTime", Held, {Held}, 100ms, 0ms, NeverStop, Held, AsTimeAllows},
        // A remote try takes its time: it counts against the same bound.
        RetryCase {"SlowTriesHeldPastTheTime", ServerBusy, {ServerBusy}, 100ms, 70ms, NeverStop, ServerBusy, 2},
        RetryCase {"NoTimeToWait", Held, {Held, Outcome()}, 0ms, 0ms, NeverStop, Held, 1},
        RetryCase {"OtherFailureAtOnce", Held, {PortFailureKind::PermissionDenied, Outcome()}, 1000ms, 0ms,
                   NeverStop, PortFailureKind::PermissionDenied, 1},
        // Each port is held in its own way: the other's kind is a failure like any other.
        RetryCase {"ServerBusyThenFree", ServerBusy, {ServerBusy, Outcome()}, 1000ms, 0ms, NeverStop, Outcome(), 2},
        RetryCase {"HeldIsNotServerBusy", ServerBusy, {Held, Outcome()}, 1000ms, 0ms, NeverStop, Held, 1},
        RetryCase {"StopAsked", Held, {Held}, 1000ms, 0ms, 2, Held, 2}),
    caseName);

} // namespace
