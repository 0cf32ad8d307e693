// What is said of an outage as tries fail and work again: the first failure at once, a
// lasting one every period (or never), its end with every try it cost; and a failure said
// once until it worked.

#include "platform/failure_note.h"
#include "platform/outage_note.h"

#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace {

using koltar::FailureNote;
using koltar::OutageNote;
using Say = OutageNote::Failed::Say;
using namespace std::chrono_literals;

struct Try {
    std::chrono::minutes at;
    bool worked;
    // What a failed try says, with the tries and the time down it gives.
    Say say = Say::Nothing;
    qint64 failedTries = 0;
    std::chrono::minutes down {};
    // What a try that worked ends, if anything.
    std::optional<qint64> endedTries = std::nullopt;
};

struct OutageCase {
    const char *name;
    std::optional<std::chrono::milliseconds> every;
    std::vector<Try> tries;
};

class OutageNoteSays : public ::testing::TestWithParam<OutageCase>
{
};

TEST_P(OutageNoteSays, TheFirstFailureTheLastingOutageAndItsEnd)
{
    OutageNote note(GetParam().every);
    const koltar::SteadyClock::Time start = koltar::SteadyClock::Time {} + 1000h;
    for (const Try &attempt : GetParam().tries) {
        SCOPED_TRACE(testing::Message() << "at minute " << attempt.at.count());
        if (attempt.worked) {
            const auto ended = note.worked(start + attempt.at);
            ASSERT_EQ(ended.has_value(), attempt.endedTries.has_value());
            if (ended) {
                EXPECT_EQ(ended->failedTries, *attempt.endedTries);
                EXPECT_EQ(ended->down, attempt.down);
            }
            continue;
        }
        const OutageNote::Failed failed = note.failed(start + attempt.at);
        EXPECT_EQ(failed.say, attempt.say);
        if (failed.say == Say::Lasting) {
            EXPECT_EQ(failed.failedTries, attempt.failedTries);
            EXPECT_EQ(failed.down, attempt.down);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Outages, OutageNoteSays,
    ::testing::Values(
        OutageCase {"AnHourlyLineWithTheTriesSinceTheLast",
                    1h,
                    {{0min, false, Say::First},
                     {20min, false},
                     {59min, false},
                     {60min, false, Say::Lasting, 3, 60min},
                     {90min, false},
                     {121min, false, Say::Lasting, 2, 121min},
                     {130min, true, Say::Nothing, 0, 130min, 6}}},
        OutageCase {"SaidOnceWhenThereIsNoHourlyLine",
                    std::nullopt,
                    {{0min, false, Say::First},
                     {60min, false},
                     {60 * 24 * 3min, false},
                     {60 * 24 * 3min + 1min, true, Say::Nothing, 0, 60 * 24 * 3min + 1min, 3}}},
        // The end of one outage makes the next one's first failure said at once.
        OutageCase {"ASecondOutageIsSaidAgain",
                    std::nullopt,
                    {{0min, false, Say::First},
                     {5min, true, Say::Nothing, 0, 5min, 1},
                     {6min, true},
                     {7min, false, Say::First},
                     {8min, false}}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(FailureNote, SaysAFailureOnceUntilItWorked)
{
    FailureNote note;
    EXPECT_EQ(note.failed(QStringLiteral("cannot write")), QStringLiteral("cannot write"));
    EXPECT_EQ(note.failed(QStringLiteral("cannot write")), std::nullopt);
    EXPECT_EQ(note.failed(QStringLiteral("still cannot write")), std::nullopt);
    note.worked();
    note.worked();
    EXPECT_EQ(note.failed(QStringLiteral("cannot write again")), QStringLiteral("cannot write again"));
    EXPECT_EQ(note.failed(QStringLiteral("cannot write again")), std::nullopt);
}

// The lines every program says of a port that stays down and comes back: the device as one
// line, the time down to the unit that matters, the tries it cost.
struct OutageLineCase {
    const char *name;
    QString line;
    QString expected;
};

class OutageLines : public ::testing::TestWithParam<OutageLineCase>
{
};

TEST_P(OutageLines, NameThePortTheTimeDownAndTheTries)
{
    EXPECT_EQ(GetParam().line.toStdString(), GetParam().expected.toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Lines, OutageLines,
    ::testing::Values(
        OutageLineCase {"StillDown",
                        koltar::stillDownLine(QStringLiteral("/dev/ttyUSB0"), {Say::Lasting, 3, 61min},
                                              QStringLiteral("no such device")),
                        QStringLiteral("/dev/ttyUSB0 still down after 1 h 1 min: 3 more tries failed since the last "
                                       "line; the latest: no such device")},
        OutageLineCase {"BackAgain", koltar::backAgainLine(QStringLiteral("tcp://encoder:4001"), {6, 130min}),
                        QStringLiteral("tcp://encoder:4001 reachable again after 2 h 10 min down (6 tries failed)")},
        OutageLineCase {"ADeviceWithALineBreakStaysOneLine",
                        koltar::backAgainLine(QStringLiteral("/dev/odd\nname"), {1, 45s}),
                        QStringLiteral("/dev/odd\\nname reachable again after 45 s down (1 tries failed)")}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
