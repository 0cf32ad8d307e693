// The runner of send cycles with ports that record what each cycle did: the order of pauses
// and writes, what opens and closes came to, stopping, and ending.

#include "link/send_runner.h"
#include "link/sent_record_file.h"
#include "support/recording_transport.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace koltar;

namespace {

using namespace std::chrono_literals;
using Step = TransportStep;

// The tests put cycles on a SendRunner whose ports come from a RecordingTransport, then compare
// the steps those ports recorded and the signals the runner emitted with what was asked for. All
// but the last turn the Qt event loop until the runner is idle, and give up after 5 seconds so
// that a stuck cycle fails instead of hanging. A cycleFinished spy holds the cycle's id as
// argument 0 and its SendCycleResult as argument 1. The transport is declared before the runner,
// so it outlives the runner that uses its factory.
bool waitForIdle(const SendRunner &runner)
{
    return QTest::qWaitFor([&] { return runner.isIdle(); }, 5000);
}

SendCycleRequest requestFor(const QString &device, std::vector<TimedCommand> commands)
{
    return {.device = device, .commands = std::move(commands), .recordFolder = {}};
}

} // namespace

TEST(SendRunner, AsksForEachPauseBeforeItsWriteInOrder)
{
    RecordingTransport ports;
    SendRunner runner(ports.factory());
    // A pause belongs to the command it stands with and comes before that command's write, so 400
    // ms falls between PSON AIR and DS2,1. A pause of 0 ms leaves no step at all: four commands
    // give two pauses here.
    runner.enqueue(requestFor("/dev/ttyS9", {{0ms, "PSON AIR  \r"}, {400ms, "DS2,1\r"}, {0ms, "RTA\r"}, {5ms, "RTB\r"}}));
    // A pause on the first command is kept too, and it comes after the open, so the port is
    // already held while it runs.
    runner.enqueue(requestFor("/dev/ttyS8", {{250ms, "PI1234\r"}}));
    ASSERT_TRUE(waitForIdle(runner));

    const std::vector<RecordedCycle> cycles = ports.cycles();
    ASSERT_EQ(cycles.size(), 2u);
    EXPECT_EQ(cycles[0].device, "/dev/ttyS9");
    EXPECT_EQ(cycles[0].steps, (std::vector<Step> {Step::open(), Step::write("PSON AIR  \r"), Step::pauseOf(400ms),
                                                    Step::write("DS2,1\r"), Step::write("RTA\r"), Step::pauseOf(5ms),
                                                    Step::write("RTB\r"), Step::close()}));
    EXPECT_EQ(cycles[1].device, "/dev/ttyS8");
    EXPECT_EQ(cycles[1].steps,
              (std::vector<Step> {Step::open(), Step::pauseOf(250ms), Step::write("PI1234\r"), Step::close()}));
}

TEST(SendRunner, ReportsWhatTheOpenAndTheCloseCameTo)
{
    const PortFailure held {PortFailureKind::HeldByAnotherProgram, "/dev/ttyS9", "held by another program"};
    const PortFailure drained {PortFailureKind::GaveUpDraining, "/dev/ttyS9", "gave up"};
    const std::vector<Step> wholeCycle {Step::open(), Step::write("RTA\r"), Step::close()};
    struct Case {
        const char *name;
        QString device;
        // Left unset, the transport gets no prepared answer and the step succeeds, as the "close
        // fails" case shows by still writing after its open.
        std::optional<PortResult> open;
        std::optional<PortResult> close;
        std::vector<Step> steps; // nothing: no port made
        std::optional<SendCycleFailure> failure;
        QStringList notes;
    };
    const Case cases[] = {
        {"open fails: nothing written, no close", "/dev/ttyS9", held, {}, {Step::open()},
         SendCycleFailure {SendCycleFailure::Stage::Open, held}, {}},
        {"open succeeds with a note", "/dev/ttyS9", PortResult::succeededWith("stale lock removed"), {}, wholeCycle,
         {}, {"stale lock removed"}},
        {"close fails", "/dev/ttyS9", {}, drained, wholeCycle, SendCycleFailure {SendCycleFailure::Stage::Close, drained},
         {}},
        {"unusable name: no port made", "ftp://host:1", {}, {}, {},
         SendCycleFailure {SendCycleFailure::Stage::Open,
                           {PortFailureKind::NoSuchDevice, "ftp://host:1",
                            "unknown kind of port: give rfc2217://HOST:PORT or tcp://HOST:PORT"}},
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingTransport ports;
        // Answers have to be in place before enqueue, since the cycle may reach its port at any
        // time after that. Each case has its own transport, so an unused answer cannot leak into
        // the next one.
        if (c.open)
            ports.answerNextOpen(*c.open);
        if (c.close)
            ports.answerNextClose(*c.close);
        SendRunner runner(ports.factory());
        QSignalSpy finished(&runner, &SendRunner::cycleFinished);
        runner.enqueue(requestFor(c.device, {{0ms, "RTA\r"}}));
        ASSERT_TRUE(waitForIdle(runner));

        ASSERT_EQ(finished.size(), 1);
        const auto result = finished[0][1].value<SendCycleResult>();
        EXPECT_FALSE(result.stopped);
        EXPECT_EQ(result.notes, c.notes);
        // This is asserted so that the comparison below dereferences result.failure only when it
        // holds a value.
        ASSERT_EQ(result.failure.has_value(), c.failure.has_value());
        if (c.failure) {
            EXPECT_EQ(result.failure->stage, c.failure->stage);
            EXPECT_EQ(result.failure->failure, c.failure->failure);
        }
        const std::vector<RecordedCycle> cycles = ports.cycles();
        // No recorded cycle means that the factory made no port, which is stricter than a port
        // without steps.
        if (c.steps.empty()) {
            EXPECT_TRUE(cycles.empty());
        } else {
            ASSERT_EQ(cycles.size(), 1u);
            EXPECT_EQ(cycles[0].steps, c.steps);
        }
    }
}

// Whatever a command was built from (a text heard on air, a file, a player), one that would
// not reach the encoder as one command is not sent, nor is the rest of its cycle.
TEST(SendRunner, SendsNoCycleWithACommandThatWouldSplitOrRunOn)
{
    // The NUL case passes its length of 6, because a QByteArray built from the bare literal would
    // end at the NUL and leave "RTA", which fails for its missing carriage return instead.
    const struct {
        const char *name;
        QByteArray command;
        QString reason;
    } cases[] = {
        {"a carriage return inside", "PSOLD\rTA1\r",
         "nothing sent: the command \"PSOLD\\rTA1\\r\" holds the control byte 0x0D before its end"},
        {"a line feed inside", "RTA\nB\r",
         "nothing sent: the command \"RTA\\nB\\r\" holds the control byte 0x0A before its end"},
        {"a NUL inside", QByteArray("RTA\0B\r", 6),
         "nothing sent: the command \"RTA\\x00B\\r\" holds the control byte 0x00 before its end"},
        {"no carriage return at the end", "RTA", "nothing sent: the command \"RTA\" has no carriage return at its end"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingTransport ports;
        SendRunner runner(ports.factory());
        QSignalSpy finished(&runner, &SendRunner::cycleFinished);
        // The bad command comes second on purpose: a check made just before each write would
        // already have opened the port and sent RTfine. Finding no recorded cycle proves that all
        // commands are checked first.
        runner.enqueue(requestFor("/dev/ttyS9", {{0ms, "RTfine\r"}, {0ms, c.command}}));
        ASSERT_TRUE(waitForIdle(runner));
        ASSERT_EQ(finished.size(), 1);
        const auto result = finished[0][1].value<SendCycleResult>();
        ASSERT_TRUE(result.failure);
        // A refused command is reported under the Open stage although no open was tried.
        EXPECT_EQ(result.failure->stage, SendCycleFailure::Stage::Open);
        EXPECT_EQ(result.failure->failure.reason, c.reason);
        EXPECT_TRUE(ports.cycles().empty()) << "a port was opened";
    }
}

TEST(SendRunner, StopDropsTheQueuedCyclesAndCutsTheRunningOneShort)
{
    QTemporaryDir records;
    RecordingTransport ports;
    // Holding the open keeps the first cycle running until release(), so the two cycles added
    // later are certain to be still queued when stop() is called.
    ports.holdOpens();
    SendRunner runner(ports.factory());
    QSignalSpy started(&runner, &SendRunner::cycleStarted);
    QSignalSpy finished(&runner, &SendRunner::cycleFinished);
    QSignalSpy dropped(&runner, &SendRunner::cycleDropped);
    QSignalSpy idle(&runner, &SendRunner::idle);

    SendCycleRequest running = requestFor("/dev/ttyS9", {{0ms, "RTHELLO\r"}, {400ms, "PSON AIR  \r"}});
    running.recordFolder = records.path();
    const SendRunner::CycleId first = runner.enqueue(running);
    // Without this wait the first cycle could still be queued at the stop and be dropped with the
    // others. QSignalSpy::wait counts only signals that arrive while it waits, so it relies on
    // cycleStarted coming after enqueue has returned.
    ASSERT_TRUE(started.wait(5000));
    const SendRunner::CycleId second = runner.enqueue(requestFor("/dev/ttyS9", {{0ms, "RTB\r"}}));
    const SendRunner::CycleId third = runner.enqueue(requestFor("/dev/ttyS9", {{0ms, "RTC\r"}}));
    runner.stop();
    // The event loop does not turn between stop() and these checks, so the drops must be emitted
    // inside stop() itself, in queue order.
    EXPECT_EQ(dropped.size(), 2);
    EXPECT_EQ(dropped[0][0].value<SendRunner::CycleId>(), second);
    EXPECT_EQ(dropped[1][0].value<SendRunner::CycleId>(), third);
    EXPECT_FALSE(runner.isIdle()) << "the running cycle has not been reported";

    // The stop was asked for while the open was held; only now can the cycle go on, notice it and
    // report its end.
    ports.release();
    ASSERT_TRUE(waitForIdle(runner));
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished[0][0].value<SendRunner::CycleId>(), first);
    EXPECT_TRUE(finished[0][1].value<SendCycleResult>().stopped);
    // Three cycles were queued, yet idle comes once: dropping cycles does not announce it, the end
    // of the running one does.
    EXPECT_EQ(idle.size(), 1);
    // The record follows what was written, not what was requested: RTHELLO went out and is kept as
    // "HELLO", while the PS command never left.
    const LoadedSentRecord record = loadSentRecord(sentRecordPath(records.path(), "/dev/ttyS9"));
    ASSERT_TRUE(record.record.radiotext);
    EXPECT_EQ(record.record.radiotext->value, "HELLO");
    EXPECT_FALSE(record.record.ps) << "the record claims a command the stop kept back";

    // The same runner is used again with a pause in its cycle, the place where a leftover stop
    // would cut it short.
    runner.enqueue(requestFor("/dev/ttyS9", {{0ms, "RTD\r"}, {400ms, "RTE\r"}}));
    ASSERT_TRUE(waitForIdle(runner));
    ASSERT_EQ(finished.size(), 2);
    EXPECT_FALSE(finished[1][1].value<SendCycleResult>().stopped) << "a stop reached a later cycle";

    const std::vector<RecordedCycle> cycles = ports.cycles();
    ASSERT_EQ(cycles.size(), 2u);
    // The first command still goes out after the stop. The stop takes effect at the 400 ms pause,
    // so PSON AIR is kept back, but the port is closed all the same.
    EXPECT_EQ(cycles[0].steps,
              (std::vector<Step> {Step::open(), Step::write("RTHELLO\r"), Step::pauseOf(400ms), Step::close()}));
    EXPECT_EQ(cycles[1].steps, (std::vector<Step> {Step::open(), Step::write("RTD\r"), Step::pauseOf(400ms),
                                                    Step::write("RTE\r"), Step::close()}));
}

TEST(SendRunner, EndingRunsEveryCycleAskedFor)
{
    // It stands outside the block so that its writes can be read once the runner is gone.
    RecordingTransport ports;
    {
        SendRunner runner(ports.factory());
        // Nothing waits for idle here, so the runner is destroyed with cycles still pending, and
        // its destructor has to see all three through their 10 ms pauses before it returns.
        for (const char *command : {"RTA\r", "RTB\r", "RTC\r"})
            runner.enqueue(requestFor("/dev/ttyS9", {{10ms, command}}));
    }
    EXPECT_EQ(ports.writes(), (std::vector<QByteArray> {"RTA\r", "RTB\r", "RTC\r"}));
}
