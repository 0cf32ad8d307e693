// koltar-monitor --check's answer as monitoring systems read it: the status and the first line,
// performance data after one bar, the table, the JSON object.

#include "support/case_name.h"
#include "tools/koltar_monitor/check_report.h"

#include <QJsonArray>
#include <gtest/gtest.h>

using namespace koltar;

namespace {

FieldCheck field(const char *name, const char *sent, const char *onAir, Verdict verdict)
{
    return {QString::fromUtf8(name), QString::fromUtf8(sent), QString::fromUtf8(onAir), verdict};
}

const FieldCheck piMatches = field("PI", "D3C3", "D3C3", Verdict::Matches);
const FieldCheck rtMatches = field("RT", "\"Morning show\"", "\"Morning show\"", Verdict::Matches);

struct ReportCase {
    const char *name;
    StationCheck check;
    Reception reception;
    CheckStatus status;
    const char *firstLine;
};

void PrintTo(const ReportCase &c, std::ostream *out)
{
    *out << c.name;
}

// 342 groups, 5 of their 1368 blocks lost: 0.4 %.
const Reception good {342, 1363, 5, 30};

class Report : public ::testing::TestWithParam<ReportCase> {};

TEST_P(Report, HasItsStatusAndFirstLine)
{
    const CheckReport report = reportCheck(GetParam().check, GetParam().reception);

    EXPECT_EQ(report.status, GetParam().status);
    EXPECT_EQ(report.text.section('\n', 0, 0), QString::fromUtf8(GetParam().firstLine));
    EXPECT_EQ(report.json["exit_status"].toInt(), int(GetParam().status));
    EXPECT_EQ(report.text.count('|'), 1) << report.text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, Report,
    ::testing::Values(
        ReportCase {"all as sent", {false, {piMatches, rtMatches}}, good, CheckStatus::Ok,
                    "RDS OK - on air as sent: PI, RT | lost_blocks=0.4%;5;20 groups=342"},
        ReportCase {"RT differs",
                    {false, {piMatches, field("RT", "\"Afternoon show\"", "\"Morning show\"", Verdict::Differs)}},
                    good, CheckStatus::Critical,
                    "RDS CRITICAL - RT differs: on air \"Morning show\", sent \"Afternoon show\" | "
                    "lost_blocks=0.4%;5;20 groups=342"},
        ReportCase {"two differ, one not complete",
                    {false,
                     {field("PTY", "10", "11", Verdict::Differs), field("PS", "\"RADIO X\"", "", Verdict::Waiting),
                      field("TA", "off", "on", Verdict::Differs)}},
                    good, CheckStatus::Critical,
                    "RDS CRITICAL - PTY differs: on air 11, sent 10; TA differs: on air on, sent off; "
                    "PS not complete in 30 s | lost_blocks=0.4%;5;20 groups=342"},
        ReportCase {"not complete in the time", {false, {piMatches, field("PS", "\"RADIO X\"", "", Verdict::Waiting)}},
                    good, CheckStatus::Warning,
                    "RDS WARNING - PS not complete in 30 s | lost_blocks=0.4%;5;20 groups=342"},
        ReportCase {"the clock is off",
                    {false, {piMatches, field("CT", "local time", "2026-12-15 10:20 +00:00", Verdict::Differs)}},
                    good, CheckStatus::Warning,
                    "RDS WARNING - the clock is off: on air 2026-12-15 10:20 +00:00 | lost_blocks=0.4%;5;20 groups=342"},
        ReportCase {"taken from the air after a recall",
                    {false, {piMatches, field("RT", "(unknown)", "\"Old text\"", Verdict::Unknown)}}, good,
                    CheckStatus::Ok, "RDS OK - on air as sent: PI | lost_blocks=0.4%;5;20 groups=342"},
        ReportCase {"every field taken from the air or heard",
                    {false,
                     {field("PI", "(unknown)", "D3C4", Verdict::Unknown),
                      {"PS", "\"OTHER FM\"", "\"OTHER FM\"", Verdict::Matches, true},
                      field("RT", "(unknown)", "\"Something else\"", Verdict::Unknown)}},
                    good, CheckStatus::Unknown,
                    "RDS UNKNOWN - nothing recorded as sent to compare: on air PI D3C4, PS \"OTHER FM\", "
                    "RT \"Something else\" | lost_blocks=0.4%;5;20 groups=342"},
        ReportCase {"a heard field beside one sent", {false, {piMatches, {"RT", "\"Old\"", "\"Old\"", Verdict::Matches, true}}},
                    good, CheckStatus::Ok, "RDS OK - on air as sent: PI | lost_blocks=0.4%;5;20 groups=342"},
        ReportCase {"5 % of the blocks lost", {false, {piMatches}}, {100, 380, 20, 30}, CheckStatus::Warning,
                    "RDS WARNING - 5.0% of the blocks lost | lost_blocks=5.0%;5;20 groups=100"},
        ReportCase {"20 % of the blocks lost", {false, {piMatches}}, {100, 320, 80, 30}, CheckStatus::Critical,
                    "RDS CRITICAL - 20.0% of the blocks lost | lost_blocks=20.0%;5;20 groups=100"},
        ReportCase {"no RDS", {false, {field("PI", "D3C3", "", Verdict::Waiting)}}, {0, 0, 0, 30},
                    CheckStatus::Critical, "RDS CRITICAL - no RDS received in 30 s | lost_blocks=0.0%;5;20 groups=0"},
        ReportCase {"groups of noise, every block lost", {false, {field("PI", "D3C3", "", Verdict::Waiting)}},
                    {12, 0, 48, 30}, CheckStatus::Critical,
                    "RDS CRITICAL - no RDS received in 30 s | lost_blocks=100.0%;5;20 groups=12"},
        ReportCase {"noise that made a few blocks and no station",
                    {false, {field("PI", "D3C3", "", Verdict::Waiting), field("PS", "\"RADIO X\"", "", Verdict::Waiting)}},
                    {12, 5, 43, 30}, CheckStatus::Critical,
                    "RDS CRITICAL - no RDS received in 30 s | lost_blocks=89.6%;5;20 groups=12"},
        ReportCase {"another station", {true, {field("PI", "D3C3", "1234", Verdict::Differs)}}, good,
                    CheckStatus::Critical,
                    "RDS CRITICAL - PI differs: on air 1234, sent D3C3 (another station?) | lost_blocks=0.4%;5;20 groups=342"},
        ReportCase {"an encoder that lost its memory",
                    {false,
                     {field("PI", "D3C3", "0000", Verdict::Differs), field("RT", "\"Morning show\"", "", Verdict::Differs)},
                     true},
                    good, CheckStatus::Critical,
                    "RDS CRITICAL - the encoder lost its memory: PI differs: on air 0000, sent D3C3; RT differs: on air nothing, "
                    "sent \"Morning show\" | lost_blocks=0.4%;5;20 groups=342"},
        ReportCase {"a recording that ended in silence", {false, {piMatches, rtMatches}}, {342, 1363, 5, 330, 300},
                    CheckStatus::Critical,
                    "RDS CRITICAL - RDS lost: no good group in the last 300 s | lost_blocks=0.4%;5;20 groups=342"},
        ReportCase {"a recording that ends within a gap shorter than RDS lost", {false, {piMatches, rtMatches}},
                    {342, 1363, 5, 30, 9}, CheckStatus::Ok,
                    "RDS OK - on air as sent: PI, RT | lost_blocks=0.4%;5;20 groups=342"},
        ReportCase {"a recording that ends within a gap as long as a shorter RDS lost", {false, {piMatches, rtMatches}},
                    {342, 1363, 5, 30, 3, std::chrono::seconds(3)}, CheckStatus::Critical,
                    "RDS CRITICAL - RDS lost: no good group in the last 3 s | lost_blocks=0.4%;5;20 groups=342"},
        ReportCase {"a recording that ends within a gap shorter than a longer RDS lost", {false, {piMatches, rtMatches}},
                    {342, 1363, 5, 30, 59, std::chrono::seconds(60)}, CheckStatus::Ok,
                    "RDS OK - on air as sent: PI, RT | lost_blocks=0.4%;5;20 groups=342"},
        ReportCase {"nothing recorded", {false, {}}, good, CheckStatus::Unknown,
                    "RDS UNKNOWN - nothing recorded to check | lost_blocks=0.4%;5;20 groups=342"},
        ReportCase {"a bar on air stays out of the performance data",
                    {false, {field("RT", "\"A | B\"", "\"A | C\"", Verdict::Differs)}}, good, CheckStatus::Critical,
                    "RDS CRITICAL - RT differs: on air \"A ¦ C\", sent \"A ¦ B\" | lost_blocks=0.4%;5;20 groups=342"}),
    caseName);

TEST(ReportTable, ShowsEachFieldInColumns)
{
    const CheckReport report = reportCheck(
        {false, {piMatches, field("RT", "\"Afternoon show\"", "", Verdict::Waiting)}}, good);

    EXPECT_EQ(report.text.section('\n', 1),
              "field  sent              on air  verdict\n"
              "PI     D3C3              D3C3    matches\n"
              "RT     \"Afternoon show\"  -       not complete\n");
}

TEST(ReportJson, KeepsWhatIsOnAirAsItIs)
{
    const CheckReport report =
        reportCheck({false, {field("RT", "\"A | B\"", "\"A | C\"", Verdict::Differs)}}, good);

    EXPECT_EQ(report.json["status"].toString(), "CRITICAL");
    EXPECT_EQ(report.json["groups"].toInt(), 342);
    EXPECT_NEAR(report.json["lost_blocks_percent"].toDouble(), 0.365, 0.001);
    const QJsonObject rt = report.json["fields"].toArray().at(0).toObject();
    EXPECT_EQ(rt["on_air"].toString(), "\"A | C\"");
    EXPECT_EQ(rt["verdict"].toString(), "differs");
    EXPECT_FALSE(rt.contains("sent_name"));
    EXPECT_FALSE(rt.contains("on_air_name"));
}

// A field the table shows by its name keeps its code in the JSON, for the scripts that read
// it, with the name beside.
TEST(ReportJson, KeepsTheProgrammeTypesCodeWithItsName)
{
    const CheckReport report =
        reportCheck({false, {{"PTY", "Pop Music", "Rock Music", Verdict::Differs, false, "10", "11"},
                             {"PTY", "(unknown)", "", Verdict::Waiting}}},
                    good);

    EXPECT_TRUE(report.text.contains("PTY differs: on air Rock Music, sent Pop Music")) << report.text.toStdString();
    const QJsonArray rows = report.json["fields"].toArray();
    EXPECT_EQ(rows.at(0).toObject(), (QJsonObject {{"field", "PTY"},
                                                   {"sent", "10"},
                                                   {"on_air", "11"},
                                                   {"sent_name", "Pop Music"},
                                                   {"on_air_name", "Rock Music"},
                                                   {"verdict", "differs"},
                                                   {"heard", false}}));
    EXPECT_EQ(rows.at(1).toObject(), (QJsonObject {{"field", "PTY"},
                                                   {"sent", "(unknown)"},
                                                   {"on_air", ""},
                                                   {"verdict", "not complete"},
                                                   {"heard", false}}));
}

TEST(ReportUnknown, SaysWhy)
{
    const CheckReport report = reportUnknown("nothing was recorded as sent to /dev/ttyUSB0");

    EXPECT_EQ(report.status, CheckStatus::Unknown);
    EXPECT_EQ(report.text,
              "RDS UNKNOWN - nothing was recorded as sent to /dev/ttyUSB0 | lost_blocks=0.0%;5;20 groups=0\n");
}

} // namespace
