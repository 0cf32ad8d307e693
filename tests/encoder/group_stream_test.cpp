/*
 * Checks when groups are due, in which order they go, and that a running stream keeps to both. The
 * schedule test compares due times and counts as plain arithmetic, and the sequence tests pull
 * groups with next() and look at their type and segment bits. The stream tests join the two: they
 * move a clock by hand, call sendDue() as a timer would, and collect the groups from the
 * groupsSent signal. There start() comes first, because due times count from it.
 */
#include "encoder/core/group_schedule.h"
#include "encoder/core/group_sequence.h"
#include "encoder/core/group_stream.h"
#include "rds/ps_display.h"
#include "encoder/core/transmitter.h"

#include <QSignalSpy>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

using namespace koltar::encoder;
using koltar::rds::ClockBytes;
using RdsGroup = koltar::rds::Group;
using namespace std::chrono_literals;

int groupType(const RdsGroup &group)
{
    // The top four bits of the second block are the type. The version bit below them is left out,
    // so a 0A group gives 0 and a 4A group gives 4.
    return group.blocks[1] >> 12;
}

int segmentAddress(const RdsGroup &group)
{
    // Type 0 numbers its four segments with two bits, radiotext its sixteen with four: 0x2005
    // gives type 2, segment 5.
    return group.blocks[1] & (groupType(group) == 0 ? 3 : 15);
}

TEST(GroupSchedule, DeadlinesFollowTheBitRateExactly)
{
    struct Case {
        qint64 group;
        std::chrono::nanoseconds due;
    };
    const Case cases[] = {
        {0, 0ns},
        {1, 87'578'947ns}, // 104 bits at 1187.5 bit/s, rounded down
        {2375, 208s},      // the rate in whole numbers
        {2376, 208s + 87'578'947ns},
        {2375 * 1000, 208'000s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.group);
        EXPECT_EQ(groupDueAfter(c.group), c.due);
        // The count includes group 0, so when group n is due there are n + 1 groups: 2376 of them
        // at 208 s.
        EXPECT_EQ(groupsDueWithin(c.due), c.group + 1) << "due exactly then";
        if (c.group > 0) {
            EXPECT_EQ(groupsDueWithin(c.due - 1ns), c.group) << "not a nanosecond earlier";
        }
    }
    EXPECT_EQ(groupsDueWithin(-1ns), 0);
    // An hour holds 3600 × 1187.5 / 104 = 41105.8 group times, plus group 0.
    EXPECT_EQ(groupsDueWithin(1h), 41106);
}

// A station whose 0A and 2A groups tell their content apart.
StationState station()
{
    StationState state;
    state.pi = 0xC201;
    state.ps = "RADIO FM";
    state.radiotext = QByteArray("0123456789abcdef").repeated(4); // all 16 segments
    state.alternativeFrequencies = {105, 116, 130};
    return state;
}

TEST(GroupSequence, PsAndRadiotextGroupsTakeTurnsInSegmentOrder)
{
    const StationState state = station();
    GroupSequence sequence;
    QList<RdsGroup> groups;
    // 64 turns give 32 groups of either type: eight rounds of the four PS segments and two of the
    // sixteen radiotext segments, so both are seen to wrap back to 0.
    for (int i = 0; i < 64; ++i)
        groups.append(sequence.next(state, state.ps));
    for (int i = 0; i < groups.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(groups[i].blocks[0], 0xC201);
        EXPECT_EQ(groupType(groups[i]), i % 2 == 0 ? 0 : 2);
        EXPECT_EQ(segmentAddress(groups[i]), i % 2 == 0 ? (i / 2) % 4 : (i / 2) % 16);
    }
}

// What receivers need of a transmitter: at least four 0A groups a second, and a
// 64-byte radiotext within four seconds, also while a clock time takes a slot.
TEST(GroupSequence, EverySecondHoldsFourPsGroupsAndAnyFourSecondsTheWholeStation)
{
    StationState state = station();
    state.clock = ClockBytes {1, 215, 163, 126, 192};
    const QList<RdsGroup> ps = psGroups(state, state.ps);
    const QList<RdsGroup> radiotext = radiotextGroups(state);
    GroupSequence sequence;
    QList<RdsGroup> groups;
    for (int i = 0; i < 300; ++i) {
        // The first clock group moves the later turns on by one slot, so index 151 is again the
        // turn of a PS group. The two lie 51 apart, so no window of 45 groups holds both.
        if (i == 100 || i == 151)
            sequence.queueClockTime();
        groups.append(sequence.next(state, state.ps));
    }
    ASSERT_EQ(std::count_if(groups.begin(), groups.end(), [](const RdsGroup &g) { return groupType(g) == 4; }), 2);
    // Groups that fit in a second and in four seconds at 11.4 groups a second.
    const qint64 aSecond = groupsDueWithin(1s) - 1;
    // Group 0 is due at time 0 and is taken off the count: 4 s / 87.58 ms = 45.7, so 45 whole
    // group times fit.
    const qint64 fourSeconds = groupsDueWithin(4s) - 1;
    ASSERT_EQ(aSecond, 11);
    ASSERT_EQ(fourSeconds, 45);
    // With a clock group among the 45, 44 are left, 22 of them radiotext, which is more than the
    // 16 segments need.
    for (qsizetype start = 0; start + fourSeconds <= groups.size(); ++start) {
        SCOPED_TRACE(start);
        const QList<RdsGroup> second = groups.mid(start, aSecond);
        EXPECT_GE(std::count_if(second.begin(), second.end(), [](const RdsGroup &g) { return groupType(g) == 0; }), 4);
        const QList<RdsGroup> window = groups.mid(start, fourSeconds);
        for (const RdsGroup &group : ps + radiotext)
            EXPECT_TRUE(window.contains(group)) << "type " << groupType(group) << " segment " << segmentAddress(group);
    }
}

TEST(GroupSequence, ClockTimeGoesOnceAfterEachTiAndTheOrderCarriesOn)
{
    StationState state = station();
    GroupSequence sequence;
    const RdsGroup first = sequence.next(state, state.ps);
    // The clock time is queued before the state has its bytes, so next() has to read them when the
    // group goes out, not when it was queued.
    sequence.queueClockTime();
    state.clock = ClockBytes {1, 215, 163, 126, 192};
    const RdsGroup clock = sequence.next(state, state.ps);
    EXPECT_EQ(clock, clockTimeGroup(state, *state.clock));
    const RdsGroup after = sequence.next(state, state.ps);
    EXPECT_EQ(groupType(first), 0);
    EXPECT_EQ(groupType(after), 2);
    EXPECT_EQ(segmentAddress(after), 0);
    for (int i = 0; i < 40; ++i)
        EXPECT_NE(groupType(sequence.next(state, state.ps)), 4);
}

TEST(GroupSequence, APsFrameGoesOutWholeAndANewTextFromItsStart)
{
    StationState state = station();
    GroupSequence sequence;
    QByteArray onAir;
    const QList<QByteArray> frames = {"FRAME 01", "FRAME 02", "FRAME 03"};
    // The frame changes between any two groups; each PS cycle still spells one.
    for (int i = 0; i < 24; ++i) {
        const RdsGroup group = sequence.next(state, frames[(i / 7) % 3]);
        if (groupType(group) == 0) {
            // The fourth block carries two PS characters, high byte first. 24 turns hold 12 PS
            // groups, which makes 24 characters or three cycles of eight.
            onAir += char(group.blocks[3] >> 8);
            onAir += char(group.blocks[3] & 0xFF);
        }
    }
    ASSERT_EQ(onAir.size(), 24);
    for (int cycle = 0; cycle < 3; ++cycle)
        EXPECT_TRUE(frames.contains(onAir.mid(cycle * 8, 8))) << onAir.mid(cycle * 8, 8).toStdString();

    // Twelve radiotext groups have gone out by now, up to segment 11. The new text must not carry
    // on at segment 12 but begin again at 0.
    state.radiotext = "NEW";
    RdsGroup group;
    do
        group = sequence.next(state, state.ps);
    while (groupType(group) != 2);
    EXPECT_EQ(segmentAddress(group), 0);
    EXPECT_EQ(group, radiotextGroups(state)[0]);
}

// The stream against a clock the test moves.
class GroupStreamTest : public ::testing::Test
{
protected:
    // With false no clock group is asked for; the test that passes true gets one.
    GroupStreamTest() { transmitter.setState(station(), false); }

    // Groups sent so far, over all signals.
    QList<RdsGroup> sent() const
    {
        // A late wake-up can have several groups to send, and a signal carries a list, so the
        // lists are joined in order to give the whole stream.
        QList<RdsGroup> all;
        for (const QList<QVariant> &signal : spy)
            all += signal[0].value<QList<RdsGroup>>();
        return all;
    }

    // Both clock functions read this member when they are called, so adding to it moves the
    // transmitter and the stream together. It stands first to have its value before they are
    // built, and the spy stands last because it needs the stream.
    GroupStream::Clock::time_point now {std::chrono::hours(1000)};
    Transmitter transmitter {[this] { return now; }};
    GroupStream stream {transmitter, [this] { return now; }};
    QSignalSpy spy {&stream, &GroupStream::groupsSent};
};

TEST_F(GroupStreamTest, SendsGroupZeroAtOnceAndEachLaterOneWhenDue)
{
    stream.start();
    EXPECT_EQ(sent().size(), 1);
    now += 87ms;
    stream.sendDue();
    EXPECT_EQ(sent().size(), 1) << "group 1 is due at 87.58 ms";
    now += 1ms;
    stream.sendDue();
    EXPECT_EQ(sent().size(), 2);
    EXPECT_EQ(groupType(sent()[0]), 0);
    EXPECT_EQ(groupType(sent()[1]), 2);
}

TEST_F(GroupStreamTest, LateWakeUpsCatchUpSoAnHourHoldsItsGroups)
{
    stream.start();
    const GroupStream::Clock::time_point start = now;
    // Wake-ups late by up to several group times, as on a loaded machine.
    const std::chrono::milliseconds lateness[] = {3ms, 250ms, 40ms, 0ms, 600ms};
    for (int i = 0; now + 1s < start + 1h; ++i) {
        // A step is at most 87 + 600 = 687 ms, nearly eight group times, so one sendDue() has to
        // catch up on several groups. The loop enters its last step more than a second before the
        // hour, so it cannot pass it.
        now += 87ms + lateness[i % 5];
        stream.sendDue();
    }
    now = start + 1h;
    stream.sendDue();
    // 3600 s × 1187.5 bit/s / 104 bits = 41105.8 group times, and group 0.
    EXPECT_EQ(stream.sentCount(), 41106);
    EXPECT_EQ(sent().size(), 41106);
}

TEST_F(GroupStreamTest, AfterASuspendItGoesOnFromNowInsteadOfSendingTheMissedGroups)
{
    stream.start();
    for (int i = 0; i < 100; ++i) {
        now += 87ms;
        stream.sendDue();
    }
    const qint64 beforeSuspend = stream.sentCount();
    // 100 steps of 87 ms are 8.7 s or 99.3 group times, which makes 100 groups with group 0.
    EXPECT_EQ(beforeSuspend, groupsDueWithin(100 * 87ms));
    // The machine slept for an hour: its steady clock jumped on.
    now += 1h;
    stream.sendDue();
    // The schedule starts afresh at the wake-up, and the group sent there plays the part of group
    // 0. That is why the later count is groupsDueWithin() of the time since waking.
    EXPECT_EQ(stream.sentCount(), beforeSuspend + 1) << "the group due now, none of the missed ones";
    const GroupStream::Clock::time_point woke = now;
    while (now < woke + 10s) {
        now += 87ms;
        stream.sendDue();
    }
    EXPECT_EQ(stream.sentCount(), beforeSuspend + groupsDueWithin(now - woke)) << "and the rate from then on";
    EXPECT_EQ(sent().size(), stream.sentCount());
}

// A receiver's PS display decoded from the stream: each frame shows once its four
// segments have come in order.
struct Shown {
    QByteArray text;
    std::chrono::nanoseconds at; // since the stream's start
};

QList<Shown> psDisplay(const QList<RdsGroup> &groups)
{
    QList<Shown> shown;
    QByteArray segments;
    for (qsizetype i = 0; i < groups.size(); ++i) {
        const RdsGroup &group = groups[i];
        if (groupType(group) != 0)
            continue;
        const int segment = segmentAddress(group);
        // At two characters a segment, size / 2 is the segment expected next. A group out of place
        // is dropped together with what was collected, and collecting waits for a later segment 0.
        if (segment != segments.size() / 2) {
            segments.clear();
            continue;
        }
        segments += char(group.blocks[3] >> 8);
        segments += char(group.blocks[3] & 0xFF);
        if (segment == 3) {
            // A frame repeated in the next cycle is not a new step. The time is worked out from
            // the index, so the list must begin with the group sent at start().
            if (shown.isEmpty() || shown.last().text != segments)
                shown.append({segments, groupDueAfter(i)});
            segments.clear();
        }
    }
    return shown;
}

TEST_F(GroupStreamTest, ADisplayStepOfASecondShowsEveryStepAndPageInOrder)
{
    struct Case {
        const char *name;
        QByteArray ps;
        int step;
    };
    const Case cases[] = {
        {"scrolling", "KOLTAR RADIO 99.1 FM", 1},
        {"paged", "RADIO X THE BEST MUSIC  99.1 FM ", 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StationState state = station();
        state.ps = c.ps;
        state.psStep = c.step;
        state.psSpeed = 2; // a second a step
        transmitter.setState(state, false);
        const QList<QByteArray> frames = koltar::rds::psFrames(c.ps, c.step);
        ASSERT_GT(frames.size(), 3);
        // Groups of the case before must go, since psDisplay() takes the first group in the list
        // as time 0.
        spy.clear();
        stream.start();
        const GroupStream::Clock::time_point start = now;
        while (now < start + 40s) {
            now += 87ms;
            stream.sendDue();
        }
        const QList<Shown> shown = psDisplay(sent());
        ASSERT_GE(shown.size(), 38) << "a step a second";
        for (qsizetype i = 0; i < shown.size(); ++i) {
            EXPECT_EQ(shown[i].text, frames[i % frames.size()]) << "step " << i << " in its place";
            if (i == 0)
                continue;
            const auto held = shown[i].at - shown[i - 1].at;
            // Four PS groups with four radiotext groups between them take 8 × 87.58 = 701 ms. A
            // frame changes only between such cycles, so a step of a second is held for one cycle
            // or two, 0.70 or 1.40 s, while the average comes near a second.
            EXPECT_GE(held, 600ms) << "step " << i - 1;
            EXPECT_LE(held, 1500ms) << "step " << i - 1;
        }
        const auto average = (shown.last().at - shown.first().at) / (shown.size() - 1);
        EXPECT_GE(average, 950ms);
        EXPECT_LE(average, 1050ms);
    }
}

TEST_F(GroupStreamTest, FollowsTheTransmitterAndSendsTheClockTimeAfterATi)
{
    stream.start();
    StationState changed = station();
    changed.pi = 0x1234;
    changed.clock = ClockBytes {1, 215, 163, 126, 192};
    transmitter.setState(changed, true);
    // 88 ms is just past the due time of group 1, whose slot would have held radiotext. The clock
    // group takes that slot and already carries the new PI.
    now += 88ms;
    stream.sendDue();
    ASSERT_EQ(sent().size(), 2);
    EXPECT_EQ(sent()[1], clockTimeGroup(changed, *changed.clock));
}

} // namespace
