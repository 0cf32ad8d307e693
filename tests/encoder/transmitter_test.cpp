/*
 * Gives a Transmitter station states and checks, through two spies, the PS frames it shows and the
 * groups it sends. setState sends at once when something changed, and a timer then moves the PS
 * on, which needs a running event loop. The helpers pick group types and PS characters out of what
 * was sent.
 */
#include "encoder/core/transmitter.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

using RdsGroup = koltar::rds::Group;
using koltar::encoder::StationState;
using koltar::encoder::Transmitter;

int groupType(const RdsGroup &group)
{
    return group.blocks[1] >> 12;
}

QByteArray psCharacters(const QList<RdsGroup> &groups)
{
    QByteArray text;
    for (const RdsGroup &group : groups) {
        // Other group types are skipped, so a whole cycle with radiotext and clock can be passed
        // in.
        if (groupType(group) == 0) {
            text += char(group.blocks[3] >> 8);
            text += char(group.blocks[3] & 0xFF);
        }
    }
    return text;
}

class TransmitterTest : public ::testing::Test
{
protected:
    TransmitterTest()
    {
        station.ps = "HELLO WORLD";
        station.psSpeed = 1; // half a second per step
        station.psStep = 1;
        station.radiotext = "HELLO";
    }

    StationState station;
    Transmitter transmitter;
    // The spies come after transmitter, because they connect to it while they are constructed.
    QSignalSpy frames {&transmitter, &Transmitter::frameChanged};
    QSignalSpy groups {&transmitter, &Transmitter::groupsSent};
};

TEST_F(TransmitterTest, NewStateSendsAWholeCycle)
{
    transmitter.setState(station, false);
    // No event loop has run yet, so the groups were sent from within setState.
    ASSERT_EQ(groups.size(), 1);
    const auto sent = groups[0][0].value<QList<RdsGroup>>();
    ASSERT_EQ(sent.size(), 4 + 2); // PS segments, then "HELLO\r" in two RT segments
    EXPECT_EQ(psCharacters(sent), "HELLO WO");
    EXPECT_EQ(groupType(sent[4]), 2);
    EXPECT_EQ(groupType(sent[5]), 2);
    EXPECT_EQ(frames[0][0].toByteArray(), "HELLO WO");

    // The clock time goes out once, when it arrives.
    station.clock = koltar::rds::ClockBytes {1, 178, 20, 0, 0};
    // true marks the clock as newly arrived. The next call passes false, and no clock group goes
    // out although the state still holds the time.
    transmitter.setState(station, true);
    const auto withClock = groups.last()[0].value<QList<RdsGroup>>();
    ASSERT_EQ(withClock.size(), 7);
    EXPECT_EQ(groupType(withClock.last()), 4);
    station.pi = 0x1234;
    transmitter.setState(station, false);
    for (const RdsGroup &group : groups.last()[0].value<QList<RdsGroup>>()) {
        EXPECT_NE(groupType(group), 4);
        EXPECT_EQ(group.blocks[0], 0x1234);
    }
}

TEST_F(TransmitterTest, UnchangedStateSendsNothing)
{
    transmitter.setState(station, false);
    transmitter.setState(station, false);
    EXPECT_EQ(groups.size(), 1);
}

TEST_F(TransmitterTest, PsStepsAtTheDsSpeed)
{
    QElapsedTimer clock;
    // Started before the first frame, so the measured time cannot come out shorter than the steps
    // took.
    clock.start();
    transmitter.setState(station, false);
    // Frames 1 to 4, the last one back at the start.
    while (frames.size() < 5 && clock.elapsed() < 5000)
        frames.wait(1000);
    ASSERT_EQ(frames.size(), 5);
    // Five frames are four steps of 500 ms; the 50 ms are slack for timers that fire a little
    // early.
    EXPECT_GE(clock.elapsed(), 4 * 500 - 50);
    // Eight of eleven characters show at a time, one step apart: 11 - 8 + 1 = 4 frames, then the
    // first again.
    const QList<QByteArray> expected = {"HELLO WO", "ELLO WOR", "LLO WORL", "LO WORLD",
                                        "HELLO WO"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(frames[i][0].toByteArray(), expected[i]) << i;
    // Each step sends the four PS groups of the new frame.
    const auto stepGroups = groups[1][0].value<QList<RdsGroup>>();
    // A step sends no radiotext, unlike a new state.
    EXPECT_EQ(stepGroups.size(), 4);
    EXPECT_EQ(psCharacters(stepGroups), "ELLO WOR");
}

TEST_F(TransmitterTest, OnlyANewPsRestartsTheDisplay)
{
    transmitter.setState(station, false);
    // The first frame is already recorded, so this waits for the first step.
    ASSERT_TRUE(frames.wait(2000));
    ASSERT_EQ(transmitter.frameIndex(), 1);
    station.radiotext = "other";
    transmitter.setState(station, false);
    EXPECT_EQ(transmitter.frameIndex(), 1);
    // The new radiotext sends a cycle at once, but with the frame that is showing.
    EXPECT_EQ(psCharacters(groups.last()[0].value<QList<RdsGroup>>()), "ELLO WOR");
    station.ps = "RADIO FM";
    transmitter.setState(station, false);
    EXPECT_EQ(transmitter.frameIndex(), 0);
    // Eight characters fit into one frame, so there is nothing to step through.
    EXPECT_EQ(transmitter.frameCount(), 1);
    EXPECT_EQ(frames.last()[0].toByteArray(), "RADIO FM");
}

} // namespace
