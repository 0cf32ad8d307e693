// How often one port gets RT, driven on a hand clock: every send is at the exact time the
// pacer chose, and "nothing more was sent" is read from the list of sends.

#include "support/hand_steady_clock.h"
#include "tools/follow/radiotext_pacer.h"

#include <gtest/gtest.h>
#include <vector>

using namespace koltar;
using namespace std::chrono_literals;

namespace {

struct Send {
    std::chrono::milliseconds at;
    QByteArray command;
    bool operator==(const Send &) const = default;
};

void PrintTo(const Send &send, std::ostream *os)
{
    *os << send.command.toStdString() << " at " << send.at.count() << " ms";
}

PacedRadiotext text(const char *shown)
{
    return {QByteArray("RT") + shown + '\r', QString::fromLatin1(shown)};
}

// A pacer whose cycles end when the test says, or at once when `endAtOnce`.
class RadiotextPacerTest : public ::testing::Test
{
protected:
    void pace(PacerTiming timing)
    {
        pacer.emplace(timing, clock, [this](const PacedRadiotext &sent) {
            sends.push_back({clock.sinceStart(), sent.command});
            if (endAtOnce)
                pacer->cycleEnded(CycleOf::Radiotext, sent.command, sendsGoThrough);
        });
    }

    HandSteadyClock clock;
    std::optional<RadiotextPacer> pacer;
    std::vector<Send> sends;
    bool endAtOnce = true;
    bool sendsGoThrough = true;
};

TEST_F(RadiotextPacerTest, ChangesWithinTheLeastIntervalSendTheFirstAndTheLastOnly)
{
    pace({.leastInterval = 1000ms, .refresh = 0ms});
    for (const char *song : {"Song 1", "Song 2", "Song 3", "Song 10"}) {
        pacer->offer(text(song));
        clock.advance(100ms);
    }
    clock.advance(2000ms);
    EXPECT_EQ(sends, (std::vector<Send> {{0ms, "RTSong 1\r"}, {1000ms, "RTSong 10\r"}}));
}

TEST_F(RadiotextPacerTest, OneCycleAtATimeTheLatestGoingWhenItEnds)
{
    endAtOnce = false;
    pace({.leastInterval = 0ms, .refresh = 0ms});
    pacer->offer(text("One"));
    pacer->offer(text("Two"));
    pacer->offer(text("Three"));
    clock.advance(500ms);
    ASSERT_EQ(sends.size(), 1u) << "a second cycle while the first runs";
    pacer->cycleEnded(CycleOf::Radiotext, "RTOne\r", true);
    EXPECT_EQ(sends, (std::vector<Send> {{0ms, "RTOne\r"}, {500ms, "RTThree\r"}}));
    EXPECT_FALSE(pacer->isIdle());
    pacer->cycleEnded(CycleOf::Radiotext, "RTThree\r", true);
    EXPECT_TRUE(pacer->isIdle());
}

TEST_F(RadiotextPacerTest, TheCurrentTextGoesAgainAfterEachRefreshTimeUntilNothingPlays)
{
    pace({.leastInterval = 0ms, .refresh = 250ms});
    pacer->offer(text("Song"));
    clock.advance(600ms);
    EXPECT_EQ(sends, (std::vector<Send> {{0ms, "RTSong\r"}, {250ms, "RTSong\r"}, {500ms, "RTSong\r"}}));

    // A stopped player without an idle text: what is on air stays, and is not refreshed.
    pacer->offer(std::nullopt);
    clock.advance(1000ms);
    EXPECT_EQ(sends.size(), 3u) << "the old title was refreshed";
    pacer->offer(text("Next"));
    EXPECT_EQ(sends.back(), (Send {1600ms, "RTNext\r"}));
}

TEST_F(RadiotextPacerTest, AFailedTextIsTriedAgainAfterTheRetryTimeOrAtOnceWhenOfferedAgain)
{
    sendsGoThrough = false;
    // The least interval is shorter than the retry time, which it must not cut short.
    pace({.leastInterval = 100ms, .refresh = 0ms, .retryEvery = 300ms});
    pacer->offer(text("One"));
    clock.advance(299ms);
    ASSERT_EQ(sends, (std::vector<Send> {{0ms, "RTOne\r"}}));
    clock.advance(1ms);
    ASSERT_EQ(sends.back(), (Send {300ms, "RTOne\r"}));

    // The same text from the source again: no change, but a moment to try once more.
    clock.advance(100ms);
    sendsGoThrough = true;
    pacer->offer(text("One"));
    EXPECT_EQ(sends.back(), (Send {400ms, "RTOne\r"}));
    clock.advance(1000ms);
    EXPECT_EQ(sends.size(), 3u) << "tried again after it went through";
}

TEST_F(RadiotextPacerTest, TheFirstCycleThroughAfterAnyFailureBringsTheCurrentTextBack)
{
    pace({.leastInterval = 0ms, .refresh = 0ms});
    pacer->offer(text("Song"));
    // A clock time fails (the encoder is off), then one goes through: the encoder may have
    // restarted blank.
    pacer->cycleEnded(CycleOf::ClockTime, "TI", false);
    clock.advance(60s);
    ASSERT_EQ(sends.size(), 1u) << "a failed clock time is not retried as RT";
    pacer->cycleEnded(CycleOf::ClockTime, "TI", true);
    EXPECT_EQ(sends, (std::vector<Send> {{0ms, "RTSong\r"}, {60s, "RTSong\r"}}));
}

TEST_F(RadiotextPacerTest, AStoppedPacerSendsNothingMore)
{
    endAtOnce = false;
    pace({.leastInterval = 1000ms, .refresh = 200ms});
    pacer->offer(text("One"));
    pacer->offer(text("Two"));
    pacer->stop();
    pacer->cycleEnded(CycleOf::Radiotext, "RTOne\r", true);
    pacer->offer(text("Three"));
    clock.advance(10s);
    EXPECT_EQ(sends, (std::vector<Send> {{0ms, "RTOne\r"}}));
}

} // namespace
