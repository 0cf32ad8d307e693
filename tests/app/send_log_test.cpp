// The send line's words and colour for each way a send cycle can end.

#include "app/send_line.h"
#include "app/value_notes.h"

#include <QApplication>
#include <gtest/gtest.h>

using namespace koltar;

namespace {

// Checks how the outcome of a send cycle is put into words and colour for the operator. A
// SendCycle goes through describeSendCycle, which gives a SendLogEntry, and the table states the
// exact text and severity for each row. Further tests call the note builders directly, then check
// that SendLog drops its oldest entries and that SendLine colours, shortens and escapes what it is
// given. The table opens no port: its failures are ready-made values. Its rows share this fixed
// time, whose single-digit second shows the padding to 14:37:05.
const QDateTime at1437 = QDateTime(QDate(2011, 6, 15), QTime(14, 37, 5));

// One row: the cycle to describe and what it must give. Rows use designated initialisers, which
// must follow the order in which SendCycle declares its fields; fields left out, such as the
// failures of a plain send, keep their defaults.
struct CycleCase {
    const char *name;
    SendCycle cycle;
    QString text;
    SendSeverity severity;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CycleCase. It puts the row's name beside a failing test, which is otherwise told apart only by
// its index.
void PrintTo(const CycleCase &c, std::ostream *os) { *os << c.name; }

class DescribeSendCycle : public ::testing::TestWithParam<CycleCase> {};

TEST_P(DescribeSendCycle, TextAndSeverity)
{
    const SendLogEntry entry = describeSendCycle(GetParam().cycle);
    EXPECT_EQ(entry.text, GetParam().text);
    EXPECT_EQ(entry.severity, GetParam().severity);
}

// Builds a failure for the port that most rows use. Rows with an empty or remote port spell out
// PortFailure themselves, because the port here is fixed.
PortFailure failure(PortFailureKind kind, const char *reason)
{
    return {kind, "/dev/ttyUSB0", reason};
}

// PI240,0 reads as F000 because 240 is F0 in hexadecimal and 0 is 00. Frequency codes count tenths
// of a MHz above 87.5, so 105 gives 98.0 and 116 gives 99.1; the 205s are left out of the text.
// Values that fit no list, such as DS1,1, appear as sent. The long radiotext is cut to 31
// characters plus an ellipsis, counted after decoding, so the accented letter is one. A label
// replaces the commands, and notes follow a dash, raising Normal to Warning but leaving Failure as
// it is.
INSTANTIATE_TEST_SUITE_P(
    Results, DescribeSendCycle,
    ::testing::Values(
        CycleCase {"sent", {.time = at1437, .port = "/dev/ttyUSB0", .commands = {"PI240,0\r"}},
                   "14:37:05  PI F000 (PI240,0) sent to /dev/ttyUSB0", SendSeverity::Normal},
        CycleCase {"command without value",
                   {.time = at1437, .port = "/dev/ttyUSB0", .commands = {"SM\r"}},
                   "14:37:05  SM sent to /dev/ttyUSB0", SendSeverity::Normal},
        CycleCase {"long value shortened, UTF-8 read as text",
                   {.time = at1437, .port = "/dev/ttyUSB0",
                    .commands = {"RTCaf\xc3\xa9 de la gare, toutes les infos du matin\r"}},
                   "14:37:05  RT Caf\u00e9 de la gare, toutes les inf\u2026 sent to /dev/ttyUSB0",
                   SendSeverity::Normal},
        CycleCase {"two commands",
                   {.time = at1437, .port = "/dev/ttyUSB0", .commands = {"PSHELLO\r", "DS4,1\r"}},
                   "14:37:05  PS HELLO, DS 2 sec (DS4,1) sent to /dev/ttyUSB0", SendSeverity::Normal},
        CycleCase {"flags as ticked",
                   {.time = at1437, .port = "/dev/ttyUSB0", .commands = {"TP1\r", "TA0\r", "MS1\r"}},
                   "14:37:05  TP on (TP1), TA off (TA0), MS on (MS1) sent to /dev/ttyUSB0", SendSeverity::Normal},
        CycleCase {"programme type and DI by their names in the lists",
                   {.time = at1437, .port = "/dev/ttyUSB0", .commands = {"PT10\r", "DI1\r"}},
                   "14:37:05  PT Pop Music (PT10), DI Stereo (DI1) sent to /dev/ttyUSB0", SendSeverity::Normal},
        CycleCase {"programme type in the North American names",
                   {.time = at1437, .port = "/dev/ttyUSB0", .commands = {"PT9\r"},
                    .programmeTypes = ProgrammeTypeNames::Rbds},
                   "14:37:05  PT Top 40 (PT9) sent to /dev/ttyUSB0", SendSeverity::Normal},
        CycleCase {"frequencies in MHz",
                   {.time = at1437, .port = "/dev/ttyUSB0",
                    .commands = {"AF226,105,116,205,205,205,205,205\r", "AF0\r"}},
                   "14:37:05  AF 98.0 99.1 MHz, AF none sent to /dev/ttyUSB0", SendSeverity::Normal},
        CycleCase {"a value beyond the lists in its bytes",
                   {.time = at1437, .port = "/dev/ttyUSB0", .commands = {"DS1,1\r", "PI-1,-1\r"}},
                   "14:37:05  DS 1,1, PI -1,-1 sent to /dev/ttyUSB0", SendSeverity::Normal},
        CycleCase {"clock",
                   {.time = at1437, .port = "/dev/ttyUSB0", .commands = {"TI1,179,94,233,64\r"},
                    .label = "Clock 14:37"},
                   "14:37:05  Clock 14:37 sent to /dev/ttyUSB0", SendSeverity::Normal},
        CycleCase {"no such device",
                   {.time = at1437, .port = "/dev/ttyUSB0", .commands = {"RM\r"},
                    .openFailure = failure(PortFailureKind::NoSuchDevice, "no such device")},
                   "14:37:05  RM not sent to /dev/ttyUSB0: no such device", SendSeverity::Failure},
        CycleCase {"permission denied, with the remedy",
                   {.time = at1437, .port = "/dev/ttyUSB0", .commands = {"RM\r"},
                    .openFailure = failure(PortFailureKind::PermissionDenied, "Permission denied")},
                   "14:37:05  RM not sent to /dev/ttyUSB0: Permission denied (join the dialout group: "
                   "sudo usermod -aG dialout \"$USER\", then log in again)",
                   SendSeverity::Failure},
        CycleCase {"held by another program",
                   {.time = at1437, .port = "/dev/ttyUSB0", .commands = {"RM\r"},
                    .openFailure = failure(PortFailureKind::HeldByAnotherProgram,
                                           "held by another program (process 42)")},
                   "14:37:05  RM not sent to /dev/ttyUSB0: held by another program (process 42)",
                   SendSeverity::Failure},
        CycleCase {"empty port box",
                   {.time = at1437, .commands = {"RM\r"},
                    .openFailure = PortFailure {PortFailureKind::NoSuchDevice, "", "no such device"}},
                   "14:37:05  RM not sent to no port: no such device", SendSeverity::Failure},
        CycleCase {"bytes given up on at the close",
                   {.time = at1437, .port = "/dev/ttyUSB0", .commands = {"RM\r"},
                    .closeFailure = failure(PortFailureKind::GaveUpDraining,
                                            "gave up: the line did not drain")},
                   "14:37:05  RM not all sent to /dev/ttyUSB0: gave up: the line did not drain",
                   SendSeverity::Failure},
        CycleCase {"connection lost in the cycle",
                   {.time = at1437, .port = "tcp://site-b.example:4001", .commands = {"RM\r"},
                    .closeFailure = PortFailure {PortFailureKind::ConnectionClosed, "tcp://site-b.example:4001",
                                                 "the server closed the connection"}},
                   "14:37:05  RM not all sent to tcp://site-b.example:4001: the server closed the connection",
                   SendSeverity::Failure},
        CycleCase {"close failed",
                   {.time = at1437, .port = "/dev/ttyUSB0", .commands = {"RM\r"},
                    .closeFailure = failure(PortFailureKind::Other, "Input/output error")},
                   "14:37:05  RM sent to /dev/ttyUSB0, but the port did not close: Input/output error",
                   SendSeverity::Failure},
        CycleCase {"a value the encoder receives as -1",
                   {.time = at1437, .port = "/dev/ttyUSB0", .commands = {"PT-1\r"},
                    .notes = {"PT: \"Pop\" matches no programme type; sent PT-1"}},
                   "14:37:05  PT -1 sent to /dev/ttyUSB0 \u2014 PT: \"Pop\" matches no programme "
                   "type; sent PT-1",
                   SendSeverity::Warning},
        CycleCase {"a failure outweighs a note",
                   {.time = at1437, .port = "/dev/ttyUSB0", .commands = {"PT-1\r"},
                    .openFailure = failure(PortFailureKind::NoSuchDevice, "no such device"),
                    .notes = {"first", "second"}},
                   "14:37:05  PT -1 not sent to /dev/ttyUSB0: no such device \u2014 first \u2014 second",
                   SendSeverity::Failure}));

TEST(ValueNotes, UnmatchedEntry)
{
    EXPECT_EQ(unmatchedEntryNote("PT", "Pop", "programme type", "PT-1"),
              "PT: \"Pop\" matches no programme type; sent PT-1");
    // With nothing typed there is nothing to quote, so the list's name, here frequency, drops out
    // of the note.
    EXPECT_EQ(unmatchedEntryNote("AF 2", "", "frequency", "-1"), "AF 2: nothing chosen; sent -1");
}

TEST(ValueNotes, CharactersReceiversShowWrongly)
{
    struct Case {
        QString text;
        std::optional<QString> note;
    };
    // The accented e stands three times in the third row but is listed once, and $ is listed
    // although it is ASCII, so a plain check for codes above 127 would not do. U+1F4FB takes two
    // UTF-16 units in a QString and must still come out as one character.
    const Case cases[] = {
        {"PLAIN TEXT 123", std::nullopt},
        {"", std::nullopt},
        {"Caf\u00e9 \u00e9t\u00e9 $5",
         "RT: receivers show \"\u00e9\", \"$\" wrongly unless the encoder converts UTF-8 itself (sent "
         "as UTF-8, as [Device] Charset asks)"},
        {"Hits \u2605 \u2605",
         "RT: receivers show \"\u2605\" wrongly unless the encoder converts UTF-8 itself (sent as UTF-8, "
         "as [Device] Charset asks), where \"\u2605\" has no code"},
        {"\U0001F4FB radio",
         "RT: receivers show \"\U0001F4FB\" wrongly unless the encoder converts UTF-8 itself (sent as "
         "UTF-8, as [Device] Charset asks), where \"\U0001F4FB\" has no code"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(charsetNote("RT", c.text), c.note) << c.text.toStdString();
    EXPECT_EQ(replacementNote("PS", {}), std::nullopt);
    // A replaced single character carries its code point, a replaced run of letters does not; the
    // parts are joined by a semicolon.
    EXPECT_EQ(replacementNote("PS", {{"\u2605", " "}, {"\u041c\u0438\u0440", "Mir"}}),
              "PS: \"\u2605\" (U+2605) has no RDS code: sent as \" \"; \"\u041c\u0438\u0440\" has no RDS code: "
              "sent as \"Mir\"");
}

TEST(SendLog, KeepsTheLastTwentyEntriesOldestFirst)
{
    SendLog log;
    for (int i = 1; i <= 25; ++i)
        log.add({QString::number(i), SendSeverity::Normal});
    ASSERT_EQ(log.entries().size(), 20);
    // 25 added less the 20 kept means that 1 to 5 are gone, so 6 is the oldest left.
    EXPECT_EQ(log.entries().front().text, "6");
    EXPECT_EQ(log.entries().back().text, "25");
}

TEST(SendLine, ShowsTheLastEntryInItsColourAndTheHistoryOnHover)
{
    SendLine line;
    // Wide enough for the short texts below; on a narrow line they would be shortened and the
    // exact comparison would fail.
    line.resize(600, 22);
    // Read before the first add, because add changes the widget's palette.
    const QColor normal = line.palette().color(QPalette::WindowText);
    struct Case {
        SendSeverity severity;
        QColor colour;
    };
    // With Normal last, the line has to return from a warning colour to the one it started with.
    const Case cases[] = {
        {SendSeverity::Failure, QColor(0xc0, 0x00, 0x00)},
        {SendSeverity::Warning, QColor(0xa8, 0x5c, 0x00)},
        {SendSeverity::Normal, normal},
    };
    for (const Case &c : cases) {
        // The severity's number makes each text distinct, and the tag shows whether markup is
        // taken literally.
        line.add({"line <b>" + QString::number(int(c.severity)), c.severity});
        EXPECT_EQ(line.text(), "line <b>" + QString::number(int(c.severity)));
        EXPECT_EQ(line.palette().color(QPalette::WindowText), c.colour);
    }
    // Plain text format makes the line draw the tag as typed; with automatic detection Qt could
    // take it for HTML.
    EXPECT_EQ(line.textFormat(), Qt::PlainText);
    // The history escapes what the operator typed and colours each line as it was shown.
    EXPECT_TRUE(line.toolTip().contains("line &lt;b&gt;0")) << line.toolTip().toStdString();
    EXPECT_TRUE(line.toolTip().contains("#c00000"));
    EXPECT_TRUE(line.toolTip().contains("#a85c00"));
}

TEST(SendLine, ALongLineIsShortenedOnScreenAndWholeForTheScreenReader)
{
    SendLine line;
    // Narrow, so that the text with its eighty x's cannot fit and has to be shortened.
    line.resize(200, 22);
    const QString longText = QString("14:37:05  RT ") + QString(80, 'x') + " sent to /dev/ttyUSB0";
    line.add({longText, SendSeverity::Normal});
    EXPECT_TRUE(line.text().endsWith(QChar(u'\u2026'))) << line.text().toStdString();
    // Measured with the widget's own font, since the number of characters that fit depends on it;
    // the ellipsis counts towards the width.
    EXPECT_LE(line.fontMetrics().horizontalAdvance(line.text()), line.contentsRect().width());
    EXPECT_EQ(line.accessibleDescription(), longText);
    EXPECT_TRUE(line.toolTip().contains(longText));
}

} // namespace
