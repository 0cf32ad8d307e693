#include "commands/command_parser.h"
#include "commands/command_texts.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace koltar;

namespace koltar {

// Failures print the decoded command as the log would show it.
void PrintTo(const Command &command, std::ostream *os)
{
    *os << describe(command).toStdString();
}

} // namespace koltar

namespace {

// The line as the framer hands it over: the panel's text without its CR.
QByteArray line(const QByteArray &commandText)
{
    EXPECT_TRUE(commandText.endsWith('\r'));
    return commandText.chopped(1);
}

struct AcceptedCase {
    QByteArray line;
    Command expected;
    const char *summary; // a piece of the log line
    bool noted;          // whether a note comes with it
};

TEST(CommandParser, ReadsEveryCommandThePanelSends)
{
    const QByteArray utf8 = QByteArray("gr\xC3\xBC\xC3\x9F");
    const AcceptedCase cases[] = {
        // PS in its three forms, built as the panel builds them.
        {line(psScrollingCommand("HELLO WORLD")), SetPs {"HELLO WORLD"}, "\"HELLO WORLD\" (11", false},
        {line(psRollingCommand("HELLO WORLD")), SetPs {"HELLO WORLD HELLO W"}, "PS", false},
        {line(psPagedCommand(psPagesAsSent({"RADIO", "", "FM"}))),
         SetPs {"RADIO   FM      "}, "16 bytes", false},
        {"PS", SetPs {""}, "0 bytes", false},
        {"PS ", SetPs {" "}, "1 bytes", false},
        {"PS" + utf8, SetPs {utf8}, "PS", true},
        {"PSPS1,2", SetPs {"PS1,2"}, "PS", false},
        {line(dsCommand(2, PsStep::Scrolling)), SetPsTiming {4, 1}, "(2.0 s per step), step 1 (scrolling)", false},
        {line(dsCommand(8, PsStep::Paged)), SetPsTiming {10, 8}, "5.0 s", false},
        {line(dsCommand(-1, PsStep::Scrolling)), SetPsTiming {1, 1}, "0.5 s", false},
        {line(rtCommand("This is an example of radiotext")),
         SetRadiotext {"This is an example of radiotext"}, "31 bytes", false},
        {"RT", SetRadiotext {""}, "RT", false},
        {"RT" + utf8, SetRadiotext {utf8}, "RT", true},
        // The RDS character set, as the panel sends by default: read as receivers read it.
        {"PSBeyonc\x82", SetPs {"Beyonc\x82"}, "PS \"Beyoncé\" (7 bytes)", false},
        {"RTHalo\xFF", SetRadiotext {"Halo\xFF"}, "RT \"Halo \" (5 bytes)", true},
        {"RT" + QByteArray(65, 'x'), SetRadiotext {QByteArray(65, 'x')}, "65 bytes", true},
        {line(piCommand("F000")), SetPi {0xF000}, "PI F000", false},
        {line(piCommand("FFFF")), SetPi {0xFFFF}, "PI FFFF", false},
        {line(piCommand("0000")), SetPi {0}, "PI 0000", false},
        {line(piCommand("abcd")), SetPi {0xABCD}, "PI ABCD", false},
        {line(piCommand("7")), SetPi {7}, "PI 0007", false},
        {line(ptCommand(0)), SetProgrammeType {0}, "PT 0 (None)", false},
        {line(ptCommand(10)), SetProgrammeType {10}, "Pop Music", false},
        {line(ptCommand(31)), SetProgrammeType {31}, "PT 31 (Alarm)", false},
        {line(diCommand(0)), SetDecoderId {0}, "DI 0 (Mono)", false},
        {line(diCommand(4)), SetDecoderId {4}, "DI 4 (Compressed)", false},
        {line(flagCommand("TA", true)), SetFlag {Flag::TrafficAnnouncement, true}, "TA on", false},
        {line(flagCommand("TA", false)), SetFlag {Flag::TrafficAnnouncement, false}, "TA off", false},
        {line(flagCommand("TP", true)), SetFlag {Flag::TrafficProgramme, true}, "TP on", false},
        {line(flagCommand("MS", true)), SetFlag {Flag::MusicSpeech, true}, "MS music", false},
        {line(flagCommand("MS", false)), SetFlag {Flag::MusicSpeech, false}, "MS speech", false},
        {line(afCommand(0, {})), SetAlternativeFrequencies {}, "AF no list", false},
        {line(afCommand(2, {105, 116, 130, 205, 205, 205, 205})),
         SetAlternativeFrequencies {{105, 116, 130}}, "AF 98.0 99.1 100.5 (MHz)", false},
        // Lists never picked send -1; beyond the count they do not matter.
        {line(afCommand(1, {5, 25, -1, -1, -1, -1, -1})), SetAlternativeFrequencies {{5, 25}},
         "AF 88.0 90.0", false},
        {line(afCommand(6, {1, 2, 3, 4, 5, 6, 204})),
         SetAlternativeFrequencies {{1, 2, 3, 4, 5, 6, 204}}, "87.6 87.7", false},
        {"AF225,205,-1,-1,-1,-1,-1,-1", SetAlternativeFrequencies {{205}}, "AF filler", true},
        {line(afCommand(1, {0, 204, 205, 205, 205, 205, 205})), SetAlternativeFrequencies {{0, 204}},
         "AF 87.5 107.9", true},
        {"TI1,178,20,0,0", SetClock {{1, 178, 20, 0, 0}}, "TI 2011-01-01 00:00 +00:00 (MJD 55562)", false},
        {"TI1,179,94,233,64", SetClock {{1, 179, 94, 233, 64}}, "2011-06-15 14:37", false},
        {line(tiCommand({2024, 2, 29, 23, 59})), SetClock {{1, 215, 163, 126, 192}},
         "TI 2024-02-29 23:59 +00:00 (MJD 60369)", false},
        {"TI2,0,0,0,0", SetClock {{2, 0, 0, 0, 0}}, "2038-04-23 00:00", false},
        // Offset sign and half-hours in the fifth byte; the time is UTC, so receivers
        // that apply the offset show the day before at 21:30, the local time at -02:30.
        {"TI1,178,20,0,37", SetClock {{1, 178, 20, 0, 37}}, "TI 2010-12-31 21:30 -02:30 (MJD 55562)", false},
        // 21:40 UTC on the leap day is 03:10 the next morning at +05:30.
        {line(tiStandardTimeCommand(QDateTime(QDate(2024, 3, 1), QTime(3, 10), QTimeZone("Asia/Kolkata")))),
         SetClock {{1, 215, 163, 90, 11}}, "TI 2024-03-01 03:10 +05:30 (MJD 60369)", false},
        {line(storeMemoryCommand()), StoreMemory {}, "SM", false},
        {line(recallMemoryCommand()), RecallMemory {}, "RM", false},
    };
    for (const AcceptedCase &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        const ParseResult result = parseCommandLine(c.line);
        ASSERT_TRUE(result.command) << result.error.toStdString();
        EXPECT_EQ(*result.command, c.expected);
        EXPECT_TRUE(result.error.isEmpty());
        EXPECT_TRUE(describe(*result.command).contains(QString::fromUtf8(c.summary)))
            << describe(*result.command).toStdString();
        EXPECT_EQ(!result.notes.isEmpty(), c.noted) << result.notes.join("; ").toStdString();
    }
}

struct RefusedCase {
    QByteArray line;
    const char *error; // a piece of the reason
};

TEST(CommandParser, RefusesMalformedAndOutOfRangeLines)
{
    const RefusedCase cases[] = {
        {"", "empty line"},
        {"P", "does not start with two capital letters"},
        {"pi240,0", "does not start with two capital letters"},
        {"Pi240,0", "does not start with two capital letters"},
        {"\xC3\x89PS", "does not start with two capital letters"},
        {"\nPI240,0", "does not start with two capital letters"},
        {"XY1", "unknown command XY"},
        {"PX", "unknown command PX"},
        // DS
        {"DS0,1", "DS: speed 0 out of range 1 to 10"},
        {"DS11,1", "DS: speed 11 out of range 1 to 10"},
        {"DS4,2", "DS: step 2 is neither 1 nor 8"},
        {"DS4,0", "DS: step 0 is neither 1 nor 8"},
        {"DS4", "DS: expected speed,step, got '4'"},
        {"DS4,1,1", "DS: expected speed,step"},
        {"DS", "DS: expected speed,step"},
        {"DS04,1", "DS: '04' is not a decimal number"},
        {"DS+4,1", "DS: '+4' is not a decimal number"},
        {"DS 4,1", "DS: ' 4' is not a decimal number"},
        {"DS4,1 ", "DS: '1 ' is not a decimal number"},
        {"DS-0,1", "DS: '-0' is not a decimal number"},
        {"DS,1", "DS: '' is not a decimal number"},
        {"DS4;1", "DS: expected speed,step"},
        // PI: what the panel makes of five or more hex digits, and other damage.
        {"PI256,0", "PI: high byte 256 out of range 0 to 255"},
        {line(piCommand("12345")), "PI: high byte 291 out of range"},
        {line(piCommand("FFFFFFFF")), "PI: low byte -1 out of range"},
        {line(piCommand("80000000")), "PI: high byte -8388608 out of range"},
        {"PI0,256", "PI: low byte 256 out of range"},
        {"PI0,-1", "PI: low byte -1 out of range"},
        {"PI240", "PI: expected high,low"},
        {"PIF000", "PI: expected high,low"},
        {"PIF0,00", "PI: 'F0' is not a decimal number"},
        // PT and DI: -1 is what a list with no selection sends.
        {line(ptCommand(-1)), "PT: programme type -1 out of range 0 to 31"},
        {"PT32", "PT: programme type 32 out of range 0 to 31"},
        {"PT", "PT: '' is not a decimal number"},
        {"PT1.5", "PT: '1.5' is not a decimal number"},
        {"PT05", "PT: '05' is not a decimal number"},
        {"PT1234567890123456789", "PT: '1234567890123456789' is not a decimal number"},
        {"PT123456789012345678", "PT: programme type 123456789012345678 out of range"},
        {line(diCommand(-1)), "DI: DI choice -1 out of range 0 to 4"},
        {"DI5", "DI: DI choice 5 out of range 0 to 4"},
        // Flags
        {"TA2", "TA: expected 0 or 1, got '2'"},
        {"TA", "TA: expected 0 or 1, got ''"},
        {"TP01", "TP: expected 0 or 1, got '01'"},
        {"MS1 ", "MS: expected 0 or 1, got '1 '"},
        {"MS-1", "MS: expected 0 or 1"},
        // AF
        {"AF", "AF: expected 0, or a count code and seven codes"},
        {"AF1", "AF: expected 0, or a count code and seven codes"},
        {"AF-1", "AF: expected 0, or a count code and seven codes"},
        {"AF226,5,25,205,205,205,205", "AF: expected 0, or a count code and seven codes"},
        {"AF226,5,25,205,205,205,205,205,205", "AF: expected 0, or a count code"},
        {"AF224,5,25,205,205,205,205,205", "AF: count code 224 out of range 225 to 231"},
        {"AF232,5,25,205,205,205,205,205", "AF: count code 232 out of range 225 to 231"},
        {"AF226,5,206,205,205,205,205,205", "AF: code 2 206 out of range -1 to 205"},
        {"AF226,-2,25,205,205,205,205,205", "AF: code 1 -2 out of range -1 to 205"},
        {"AF226,5,25,206,205,205,205,205", "AF: code 3 206 out of range -1 to 205"},
        {"AF226,5,25,-2,205,205,205,205", "AF: code 3 -2 out of range -1 to 205"},
        {"AF226,5,25,205,205,205,205,0205", "AF: '0205' is not a decimal number"},
        // TI
        {"TI1,178,20,0", "TI: expected five bytes"},
        {"TI1,178,20,0,0,0", "TI: expected five bytes"},
        {"TI4,0,0,0,0", "TI: byte 1 4 out of range 0 to 3"},
        {"TI1,256,0,0,0", "TI: byte 2 256 out of range 0 to 255"},
        {"TI1,178,20,0,-1", "TI: byte 5 -1 out of range 0 to 255"},
        {"TI1,178,21,128,0", "TI: hour 24 out of range 0 to 23"},
        {"TI1,178,21,240,0", "TI: hour 31 out of range 0 to 23"},
        {"TI1,178,20,15,0", "TI: minute 60 out of range 0 to 59"},
        {"TI1,178,20,15,192", "TI: minute 63 out of range 0 to 59"},
        // Memory
        {"SM1", "SM: takes no argument, got '1'"},
        {"RM ", "RM: takes no argument, got ' '"},
        {"SMRM", "SM: takes no argument"},
    };
    for (const RefusedCase &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        const ParseResult result = parseCommandLine(c.line);
        EXPECT_FALSE(result.command);
        EXPECT_TRUE(result.error.contains(QString::fromUtf8(c.error))) << result.error.toStdString();
    }
}

struct DiagnosticCase {
    QByteArray line;
    bool accepted;
    const char *said; // a piece of the note, or of the reason
};

// What the log tells beyond "ok": what receivers will make of an accepted
// line, and for a refused one, what in the panel sent it.
TEST(CommandParser, SaysWhatReceiversDoAndWhereRefusedValuesComeFrom)
{
    const DiagnosticCase cases[] = {
        {line(afCommand(1, {0, 25, 205, 205, 205, 205, 205})), true,
         "receivers drop the whole AF list"},
        {"AF227,105,205,130,205,205,205,205", true,
         "code 2 is the filler 205 where a frequency is counted; the list announces 3 "
         "frequencies that receivers never all get, so it cannot complete on receivers"},
        {line(afCommand(1, {-1, 25, -1, -1, -1, -1, -1})), true,
         "code 1 is -1 (no frequency selected in the panel; on air the byte 255)"},
        {"AF227,105,116,-1,205,205,205,205", true, "cannot complete on receivers"},
        {line(ptCommand(-1)), false, "no programme type selected in the panel"},
        {line(diCommand(-1)), false, "no DI selected in the panel"},
        {line(piCommand("12345")), false, "a PI of more than four hexadecimal digits"},
        {line(piCommand("FFFFFFFF")), false, "a PI of 80000000 or more"},
        {line(piCommand("80000000")), false, "a PI of 80000000 or more"},
    };
    for (const DiagnosticCase &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        const ParseResult result = parseCommandLine(c.line);
        EXPECT_EQ(result.command.has_value(), c.accepted) << result.error.toStdString();
        const QString said = c.accepted ? result.notes.join("; ") : result.error;
        EXPECT_TRUE(said.contains(QString::fromUtf8(c.said))) << said.toStdString();
    }
    // A hand-typed PI with a low byte over 255 is no panel value.
    EXPECT_FALSE(parseCommandLine("PI0,256").error.contains("panel"));
}

} // namespace
