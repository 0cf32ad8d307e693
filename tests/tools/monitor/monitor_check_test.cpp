// What is on air set beside the record, field by field: the PS over its display cycle, the RT
// as receivers show it, AF, the flags, a recall's unknown fields, the clock only while it is
// sent, another station as one alarm.

#include "rds/ps_display.h"
#include "support/case_name.h"
#include "tools/koltar_monitor/on_air_check.h"
#include "monitor_station_fixture.h"

#include <QMap>
#include <functional>
#include <gtest/gtest.h>

using namespace monitor_test;

namespace {

const QByteArray scrollingText = "ABCDEFGHIJKL"; // five frames, one character a step
const QByteArray pagedText = "RADIO X NEWS AT NINE ON FM"; // four pages

QList<QByteArray> framesAt(const QByteArray &text, int step, std::initializer_list<int> indexes)
{
    const QList<QByteArray> cycle = rds::psFrames(text, step);
    QList<QByteArray> frames;
    for (const int index : indexes)
        frames.append(cycle.at(index));
    return frames;
}

struct CheckCase {
    const char *name;
    std::function<void(SentRecord &)> sent;
    std::function<void(rds::OnAirStation &)> onAir;
    QMap<QString, Verdict> differentFromMatches;
};

void PrintTo(const CheckCase &c, std::ostream *out)
{
    *out << c.name;
}

const QDateTime now {QDate(2026, 12, 15), QTime(10, 1), Qt::UTC};

class CheckStation : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckStation, GivesEachFieldItsVerdict)
{
    SentRecord record = recordAsSent();
    rds::OnAirStation station = stationAsSent();
    GetParam().sent(record);
    GetParam().onAir(station);

    const StationCheck check = checkStation(record, station, now);

    EXPECT_FALSE(check.otherStation);
    QStringList names;
    for (const FieldCheck &field : check.fields) {
        names << field.field;
        EXPECT_EQ(field.verdict, GetParam().differentFromMatches.value(field.field, Verdict::Matches))
            << field.field.toStdString() << ": sent " << field.sent.toStdString() << ", on air "
            << field.onAir.toStdString();
    }
    EXPECT_EQ(names, QStringList({"PI", "PTY", "TP", "TA", "MS", "DI", "PS", "RT", "AF"}));
}

const auto nothing = [](auto &) {};
const auto scrolling = [](SentRecord &record) { record.ps = sent(SentPs {scrollingText, 2, 1}); };
const auto paged = [](SentRecord &record) { record.ps = sent(SentPs {pagedText, 4, 8}); };

INSTANTIATE_TEST_SUITE_P(
    Fields, CheckStation,
    ::testing::Values(
        CheckCase {"all as sent", nothing, nothing, {}},
        CheckCase {"static PS after the name before it", nothing,
                   [](auto &s) { s.psFrames = {"OLD NAME", "RADIO X "}; }, {}},
        CheckCase {"static PS differs", nothing, [](auto &s) { s.psFrames = {"RADIO Y "}; }, {{"PS", Verdict::Differs}}},
        CheckCase {"static PS changed back to the old name", nothing,
                   [](auto &s) { s.psFrames = {"RADIO X ", "OLD NAME"}; }, {{"PS", Verdict::Differs}}},
        CheckCase {"no PS frame yet", nothing, [](auto &s) { s.psFrames = {}; }, {{"PS", Verdict::Waiting}}},
        CheckCase {"scrolling PS over two cycles", scrolling,
                   [](auto &s) { s.psFrames = framesAt(scrollingText, 1, {0, 1, 2, 3, 4, 0, 1, 2, 3, 4}); }, {}},
        CheckCase {"scrolling PS after the static name before it", scrolling,
                   [](auto &s) { s.psFrames = QList<QByteArray> {"OLD NAME"} + framesAt(scrollingText, 1, {0, 1, 2, 3, 4}); },
                   {}},
        CheckCase {"scrolling PS part of its cycle", scrolling,
                   [](auto &s) { s.psFrames = framesAt(scrollingText, 1, {0, 1, 2}); }, {{"PS", Verdict::Waiting}}},
        CheckCase {"scrolling PS with frames lost on the way", scrolling,
                   [](auto &s) { s.psFrames = framesAt(scrollingText, 1, {0, 1, 3, 4, 0, 2, 3, 4}); }, {}},
        CheckCase {"scrolling PS going backwards", scrolling,
                   [](auto &s) { s.psFrames = framesAt(scrollingText, 1, {0, 1, 2, 3, 4, 3, 2, 1, 0}); },
                   {{"PS", Verdict::Differs}}},
        CheckCase {"scrolling PS with a frame of another text", scrolling,
                   [](auto &s) { s.psFrames = framesAt(scrollingText, 1, {0, 1, 2, 3, 4}) << "XXXXXXXX"; },
                   {{"PS", Verdict::Differs}}},
        CheckCase {"scrolling PS sent, static name on air", scrolling,
                   [](auto &s) { s.psFrames = {"ABCDEFGH"}; }, {{"PS", Verdict::Waiting}}},
        CheckCase {"paged PS over its cycle", paged,
                   [](auto &s) { s.psFrames = framesAt(pagedText, 8, {0, 1, 2, 3}); }, {}},
        CheckCase {"paged PS with a page lost", paged,
                   [](auto &s) { s.psFrames = framesAt(pagedText, 8, {0, 1, 2, 3, 0, 2, 3, 0, 1}); }, {}},
        CheckCase {"paged PS going backwards", paged,
                   [](auto &s) { s.psFrames = framesAt(pagedText, 8, {0, 1, 2, 3, 2, 1}); }, {{"PS", Verdict::Differs}}},
        CheckCase {"paged PS one page short", paged,
                   [](auto &s) { s.psFrames = framesAt(pagedText, 8, {0, 1, 2, 0, 1, 2, 0, 1}); },
                   {{"PS", Verdict::Waiting}}},
        CheckCase {"RT sent with trailing spaces",
                   [](auto &r) { r.radiotext = sent(QByteArray("Morning show    ")); }, nothing, {}},
        CheckCase {"RT on air filled with spaces", nothing,
                   [](auto &s) { s.radiotext = QByteArray("Morning show").leftJustified(64, ' '); }, {}},
        CheckCase {"RT longer than 64 bytes: its first 64 on air",
                   [](auto &r) { r.radiotext = sent(QByteArray(60, 'a') + "bcdefghij"); },
                   [](auto &s) { s.radiotext = QByteArray(60, 'a') + "bcde"; }, {}},
        CheckCase {"RT longer than 64 bytes, on air differs within them",
                   [](auto &r) { r.radiotext = sent(QByteArray(60, 'a') + "bcdefghij"); },
                   [](auto &s) { s.radiotext = QByteArray(60, 'a') + "bcdX"; }, {{"RT", Verdict::Differs}}},
        CheckCase {"RT differs", nothing, [](auto &s) { s.radiotext = QByteArray("Afternoon show"); },
                   {{"RT", Verdict::Differs}}},
        CheckCase {"RT not complete", nothing, [](auto &s) { s.radiotext.reset(); }, {{"RT", Verdict::Waiting}}},
        CheckCase {"AF in another order", nothing, [](auto &s) { s.alternativeFrequencies = QList<int> {2, 1}; },
                   {{"AF", Verdict::Differs}}},
        CheckCase {"AF one short", nothing, [](auto &s) { s.alternativeFrequencies = QList<int> {1}; },
                   {{"AF", Verdict::Differs}}},
        CheckCase {"no AF sent, none on air", [](auto &r) { r.alternativeFrequencies = sent(QList<int> {}); },
                   [](auto &s) { s.alternativeFrequencies = QList<int> {}; }, {}},
        CheckCase {"AF list not complete", nothing, [](auto &s) { s.alternativeFrequencies.reset(); },
                   {{"AF", Verdict::Waiting}}},
        CheckCase {"TA on air", nothing, [](auto &s) { s.trafficAnnouncement = true; }, {{"TA", Verdict::Differs}}},
        CheckCase {"TP off air", nothing, [](auto &s) { s.trafficProgramme = false; }, {{"TP", Verdict::Differs}}},
        CheckCase {"speech on air", nothing, [](auto &s) { s.music = false; }, {{"MS", Verdict::Differs}}},
        CheckCase {"DI differs", nothing, [](auto &s) { s.decoderIdBits = 9; }, {{"DI", Verdict::Differs}}},
        CheckCase {"DI not complete", nothing, [](auto &s) { s.decoderIdBits.reset(); }, {{"DI", Verdict::Waiting}}},
        CheckCase {"PTY differs", nothing, [](auto &s) { s.programmeType = 11; }, {{"PTY", Verdict::Differs}}},
        CheckCase {"after a recall: what is on air is taken",
                   [](auto &r) {
                       r.ps->known = false;
                       r.radiotext->known = false;
                       r.pi->known = false;
                   },
                   [](auto &s) {
                       s.psFrames = {"OLD NAME"};
                       s.radiotext = QByteArray("Old text");
                       s.pi = 0x1234;
                   },
                   {{"PS", Verdict::Unknown}, {"RT", Verdict::Unknown}, {"PI", Verdict::Unknown}}},
        CheckCase {"after a recall, nothing on air yet",
                   [](auto &r) {
                       r.ps->known = false;
                       r.radiotext->known = false;
                   },
                   [](auto &s) {
                       s.psFrames = {};
                       s.radiotext.reset();
                   },
                   {{"PS", Verdict::Waiting}, {"RT", Verdict::Waiting}}}),
    caseName);

TEST(CheckStationFields, AreOnlyThoseRecorded)
{
    SentRecord record;
    record.radiotext = sent(QByteArray("Morning show"));

    const StationCheck check = checkStation(record, stationAsSent(), now);

    ASSERT_EQ(check.fields.size(), 1);
    EXPECT_EQ(check.fields[0], (FieldCheck {"RT", "\"Morning show\"", "\"Morning show\"", Verdict::Matches}));
}

// Another station: every field still set beside the record, to be shown; the alarm is the
// watch's and the report's to make one.
TEST(CheckStationOtherStation, ShowsEveryFieldBesideThePi)
{
    rds::OnAirStation station;
    station.pi = 0x1234;
    station.psFrames = {"OTHER FM"};
    station.radiotext = QByteArray("Something else");
    station.programmeType = 3;

    const StationCheck check = checkStation(recordAsSent(), station, now);

    EXPECT_TRUE(check.otherStation);
    EXPECT_FALSE(check.blankEncoder);
    QMap<QString, FieldCheck> fields;
    for (const FieldCheck &field : check.fields)
        fields.insert(field.field, field);
    EXPECT_EQ(fields.keys(), QStringList({"AF", "DI", "MS", "PI", "PS", "PTY", "RT", "TA", "TP"}));
    EXPECT_EQ(check.fields.first(), (FieldCheck {"PI", "D3C3", "1234", Verdict::Differs}));
    EXPECT_EQ(fields["PS"], (FieldCheck {"PS", "\"RADIO X\"", "\"OTHER FM\"", Verdict::Differs}));
    EXPECT_EQ(fields["RT"], (FieldCheck {"RT", "\"Morning show\"", "\"Something else\"", Verdict::Differs}));
    EXPECT_EQ(fields["PTY"].onAir, "Information");
    EXPECT_EQ(fields["PTY"].verdict, Verdict::Differs);
    EXPECT_EQ(fields["TA"].verdict, Verdict::Waiting);
}

// The programme type by the name the station's receivers show, its code kept beside.
TEST(CheckStationProgrammeType, IsShownByItsName)
{
    const auto pty = [](const StationCheck &check) {
        for (const FieldCheck &field : check.fields) {
            if (field.field == "PTY")
                return field;
        }
        return FieldCheck {};
    };
    const struct {
        const char *name;
        ProgrammeTypeNames names;
        std::optional<int> sent; // nullopt: unknown after a recall
        std::optional<int> onAir;
        FieldCheck expected;
    } cases[] = {
        {"RDS", ProgrammeTypeNames::Rds, 10, 10, {"PTY", "Pop Music", "Pop Music", Verdict::Matches, false, "10", "10"}},
        {"RBDS", ProgrammeTypeNames::Rbds, 10, 10, {"PTY", "Country", "Country", Verdict::Matches, false, "10", "10"}},
        {"differs", ProgrammeTypeNames::Rds, 10, 11, {"PTY", "Pop Music", "Rock Music", Verdict::Differs, false, "10", "11"}},
        {"not on air yet", ProgrammeTypeNames::Rbds, 31, {}, {"PTY", "Emergency", "", Verdict::Waiting, false, "31", ""}},
        {"unknown", ProgrammeTypeNames::Rds, {}, 0, {"PTY", "(unknown)", "none", Verdict::Unknown, false, "", "0"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SentRecord record = recordAsSent();
        record.programmeType->value = c.sent.value_or(0);
        record.programmeType->known = c.sent.has_value();
        rds::OnAirStation station = stationAsSent();
        station.programmeType = c.onAir;
        EXPECT_EQ(pty(checkStation(record, station, now, c.names)), c.expected);
    }

    rds::OnAirStation station = stationAsSent();
    station.programmeType = 9;
    EXPECT_EQ(pty(showStation(station, now, ProgrammeTypeNames::Rbds)),
              (FieldCheck {"PTY", "(not recorded)", "Top 40", Verdict::NotRecorded, false, "", "9"}));
}

// The clock on air against the machine's, in the form the last TI chose; only while TI goes.
struct ClockCase {
    const char *name;
    bool standardTime;
    int sentSecondsAgo;
    std::optional<ClockTime> onAir;
    std::optional<Verdict> expected; // nullopt: no CT field at all
};

void PrintTo(const ClockCase &c, std::ostream *out)
{
    *out << c.name;
}

// 10:30:20 at UTC+2 (08:30:20 UTC).
const QDateTime localNow {QDate(2026, 12, 15), QTime(10, 30, 20), Qt::OffsetFromUTC, 7200};

ClockTime clockFields(QDate date, int hour, int minute, int offsetHalfHours)
{
    return {int(date.toJulianDay() - 2400001), hour, minute, offsetHalfHours < 0, std::abs(offsetHalfHours)};
}

class ClockCheck : public ::testing::TestWithParam<ClockCase> {};

TEST_P(ClockCheck, CountsOnlyWhileSent)
{
    const ClockCase &c = GetParam();
    SentRecord record;
    record.clock = SentValue<SentClock> {SentClock {c.standardTime}, localNow.addSecs(-c.sentSecondsAgo), true};
    rds::OnAirStation station = stationAsSent();
    station.clockTime = c.onAir;

    const StationCheck check = checkStation(record, station, localNow);

    if (!c.expected) {
        EXPECT_TRUE(check.fields.isEmpty());
        return;
    }
    ASSERT_EQ(check.fields.size(), 1);
    EXPECT_EQ(check.fields[0].field, "CT");
    EXPECT_EQ(check.fields[0].verdict, *c.expected) << check.fields[0].onAir.toStdString();
}

const QDate day {2026, 12, 15};

INSTANTIATE_TEST_SUITE_P(
    Forms, ClockCheck,
    ::testing::Values(
        ClockCase {"local form, local time, no offset", false, 30, clockFields(day, 10, 30, 0), Verdict::Matches},
        ClockCase {"local form, a minute behind", false, 30, clockFields(day, 10, 29, 0), Verdict::Matches},
        ClockCase {"local form, three minutes behind", false, 30, clockFields(day, 10, 27, 0), Verdict::Differs},
        ClockCase {"local form, UTC with the offset on air", false, 30, clockFields(day, 8, 30, 4), Verdict::Differs},
        ClockCase {"standard form, UTC with the offset", true, 30, clockFields(day, 8, 30, 4), Verdict::Matches},
        ClockCase {"standard form, another offset", true, 30, clockFields(day, 8, 30, 2), Verdict::Differs},
        ClockCase {"standard form, local time on air", true, 30, clockFields(day, 10, 30, 4), Verdict::Differs},
        ClockCase {"standard form, the day before", true, 30, clockFields(day.addDays(-1), 8, 30, 4), Verdict::Differs},
        ClockCase {"sent, no 4A group yet", false, 30, std::nullopt, Verdict::Waiting},
        ClockCase {"TI sent 119 s ago still counts", false, 119, clockFields(day, 10, 30, 0), Verdict::Matches},
        ClockCase {"TI sent three minutes ago no longer counts", false, 180, clockFields(day, 10, 0, 0), std::nullopt}),
    caseName);

} // namespace
