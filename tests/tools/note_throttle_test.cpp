// What is said of texts that come often: one note a minute for each kind, and what was held
// back meanwhile summed up, its first case named, with the next one.

#include "support/case_name.h"
#include "tools/now_playing/note_throttle.h"

#include <gtest/gtest.h>
#include <optional>
#include <vector>

using namespace koltar;

namespace {

struct Offered {
    int atSecond;
    const char *kind;
    const char *line;
    std::optional<QString> said;
};

struct ThrottleCase {
    const char *name;
    std::vector<Offered> offered;
};

class NoteThrottleSays : public ::testing::TestWithParam<ThrottleCase>
{
};

TEST_P(NoteThrottleSays, OneNoteAMinuteForEachKindAndNamesTheFirstHeldBack)
{
    const SteadyClock::Time start = SteadyClock::Time {} + std::chrono::hours(1000);
    NoteThrottle throttle;
    for (const Offered &offer : GetParam().offered) {
        const auto said = throttle.pass(offer.kind, offer.line, start + std::chrono::seconds(offer.atSecond));
        const auto shown = [](const std::optional<QString> &line) { return line ? line->toStdString() : "(nothing)"; };
        EXPECT_EQ(shown(said), shown(offer.said)) << "at second " << offer.atSecond << ": " << offer.line;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Notes, NoteThrottleSays,
    ::testing::Values(
        ThrottleCase {"FirstOfAKindAtOnce", {{0, "replacement", "A", QStringLiteral("A")}}},
        ThrottleCase {"TheHeldBackAreCountedAndTheFirstNamed",
                      {{0, "replacement", "A", QStringLiteral("A")},
                       {10, "replacement", "B", std::nullopt},
                       {20, "replacement", "C", std::nullopt},
                       {59, "replacement", "D", std::nullopt},
                       {60, "replacement", "E",
                        QStringLiteral("E (and 3 more like it before, in the last minute; the first: B)")},
                       {61, "replacement", "F", std::nullopt},
                       {130, "replacement", "G",
                        QStringLiteral("G (and 1 more like it before, in the last minute; the first: F)")},
                       {200, "replacement", "H", QStringLiteral("H")}}},
        ThrottleCase {"EachKindOnItsOwn",
                      {{0, "replacement", "A", QStringLiteral("A")},
                       {1, "charset", "B", QStringLiteral("B")},
                       {2, "replacement", "C", std::nullopt},
                       {3, "charset", "D", std::nullopt},
                       {70, "charset", "E",
                        QStringLiteral("E (and 1 more like it before, in the last minute; the first: D)")}}},
        // A time set back (a clock not steady) is no reason to keep quiet for longer than a minute.
        ThrottleCase {"AClockSetBackSaysAtOnce",
                      {{100, "replacement", "A", QStringLiteral("A")},
                       {40, "replacement", "B", QStringLiteral("B")}}}),
    caseName);

} // namespace
