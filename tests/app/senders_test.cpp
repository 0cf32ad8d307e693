// Every sender through the real window, against a pseudo-terminal.

#include "app/send_line.h"
#include "app/typing_limited_edit.h"
#include "support/own_time.h"
#include "support/pseudo_terminal.h"
#include "support/recording_transport.h"
#include "support/window_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFrame>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

using namespace koltar;

using namespace std::chrono_literals;

namespace {

// Waits up to three seconds for at least as many bytes as expected, then compares the whole
// stream. Surplus bytes that are already in fail the comparison; bytes that come after it are not
// seen, so a test that must rule them out also waits for the port to close.
bool receivedExactly(const PseudoTerminal &pty, const QByteArray &expected)
{
    return pty.waitUntil([&](const QByteArray &all) { return all.size() >= expected.size(); }, 3s) &&
           pty.received() == expected;
}

// One row of the sender tables: operate works the window's controls the way an operator would, and
// expected is the whole byte stream that must result, closing carriage return included.
struct SendCase {
    const char *name;
    std::function<void(TForm1 &)> operate;
    QByteArray expected;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name when a
// case fails; without it the report would show the raw bytes of the struct.
void PrintTo(const SendCase &c, std::ostream *os) { *os << c.name; }

class EachSender : public ::testing::TestWithParam<SendCase> {};

// One press, one opening of the port, exactly these bytes.
TEST_P(EachSender, SendsItsCommandInOneCycle)
{
    // Declared before the window and so destroyed after it: the slave path stays valid for as long
    // as the window may still have it open.
    PseudoTerminal pty;
    WindowUnderTest window;
    window.usePort(pty.slavePath());
    GetParam().operate(window.form());
    EXPECT_TRUE(receivedExactly(pty, GetParam().expected)) << pty.received().toStdString();
    // The number of openings is settled only once the port has been closed again, so this wait has
    // to come before the count.
    ASSERT_TRUE(pty.waitForClosedOpenings(1));
    EXPECT_EQ(pty.openings().size(), 1u);
    EXPECT_TRUE(window.boxes.texts.isEmpty()) << window.boxes.texts.join('|').toStdString();
}

// PI text is read as two hexadecimal bytes and sent in decimal: "abcd" gives ab = 171 and cd =
// 205, and an empty text gives 0,0. PT and DI send the list index as it is, so a list with nothing
// selected sends -1.
INSTANTIATE_TEST_SUITE_P(
    StationCommands, EachSender,
    ::testing::Values(
        SendCase {"PI", [](TForm1 &f) { f.Edit_PI->setText("abcd"); click(f.Button_Send_PI); },
                  "PI171,205\r"},
        SendCase {"PI empty", [](TForm1 &f) { f.Edit_PI->setText(""); click(f.Button_Send_PI); },
                  "PI0,0\r"},
        SendCase {"PT alarm",
                  [](TForm1 &f) { f.ComboBox_PI->setCurrentIndex(31); click(f.Button_Send_PT); },
                  "PT31\r"},
        SendCase {"PT none selected (first start)", [](TForm1 &f) { click(f.Button_Send_PT); },
                  "PT-1\r"},
        SendCase {"PT typed entry in other case",
                  [](TForm1 &f) {
                      // The old text has to go first, or the typed letters would be added to it.
                      // No index is set here: the sender must match the typed text to an entry
                      // regardless of case, and "jazz music" must come out as index 24.
                      f.ComboBox_PI->lineEdit()->clear();
                      QTest::keyClicks(f.ComboBox_PI->lineEdit(), "jazz music");
                      click(f.Button_Send_PT);
                  },
                  "PT24\r"},
        SendCase {"DI compressed",
                  [](TForm1 &f) { f.ComboBox_DI->setCurrentIndex(4); click(f.Button_Send_DI); },
                  "DI4\r"},
        SendCase {"RT in the RDS characters, untrimmed",
                  [](TForm1 &f) {
                      // The blanks at both ends must reach the port, and the accented letter must
                      // leave as the single byte 82 hex, not as its two UTF-8 bytes. The space
                      // after \x82 in the expected literal also ends the hex escape.
                      f.Edit_RT->setText(QStringLiteral(" Caf\u00e9 "));
                      click(f.Button_Send_RT);
                  },
                  "RT Caf\x82 \r"},
        SendCase {"TA ticked", [](TForm1 &f) { QTest::mouseClick(f.CheckBox_TA, Qt::LeftButton); },
                  "TA1\r"},
        SendCase {"TP ticked from code", [](TForm1 &f) { f.CheckBox_TP->setChecked(true); },
                  "TP1\r"},
        SendCase {"MS ticked", [](TForm1 &f) { QTest::mouseClick(f.CheckBox_MS, Qt::LeftButton); },
                  "MS1\r"},
        SendCase {"recall", [](TForm1 &f) { click(f.Button_Memory_Recall); }, "RM\r"}));

// The first number of an AF command is 225 plus the chosen count: 1 gives 226, 2 gives 227, 6
// gives 231. After it come the index of the local list and the indexes of the six others. A count
// of 0, or none selected, shortens the command to "AF0" with no indexes at all.
INSTANTIATE_TEST_SUITE_P(
    AlternativeFrequencies, EachSender,
    ::testing::Values(
        SendCase {"number 2",
                  [](TForm1 &f) {
                      f.ComboBox_AF_Nb->setCurrentIndex(2);
                      f.ComboBox_AF_Local->setCurrentIndex(105);
                      f.ComboBox_AF[0]->setCurrentIndex(116);
                      f.ComboBox_AF[1]->setCurrentIndex(130);
                      // Lists beyond the chosen count are sent too, with whatever index they hold:
                      // here 205 four times, after the two real choices 116 and 130.
                      for (int i = 2; i < 6; ++i)
                          f.ComboBox_AF[i]->setCurrentIndex(205);
                      click(f.Button_Send_AF);
                  },
                  "AF227,105,116,130,205,205,205,205\r"},
        SendCase {"lists without selection send -1",
                  [](TForm1 &f) {
                      f.ComboBox_AF_Nb->setCurrentIndex(1);
                      f.ComboBox_AF_Local->setCurrentIndex(5);
                      // Five of the six lists are left without a selection, and each of them puts
                      // a -1 into the command, so its number of fields does not change.
                      f.ComboBox_AF[0]->setCurrentIndex(25);
                      click(f.Button_Send_AF);
                  },
                  "AF226,5,25,-1,-1,-1,-1,-1\r"},
        SendCase {"six, band edges",
                  [](TForm1 &f) {
                      f.ComboBox_AF_Nb->setCurrentIndex(6);
                      f.ComboBox_AF_Local->setCurrentIndex(0);
                      // Index 0 and index 204 are the two ends of the frequency entries; the entry
                      // after them, 205, is the N/A one.
                      for (int i = 0; i < 6; ++i)
                          f.ComboBox_AF[i]->setCurrentIndex(204);
                      click(f.Button_Send_AF);
                  },
                  "AF231,0,204,204,204,204,204,204\r"},
        SendCase {"number 0", [](TForm1 &f) {
                      f.ComboBox_AF_Nb->setCurrentIndex(0);
                      click(f.Button_Send_AF);
                  }, "AF0\r"},
        SendCase {"no number (first start)", [](TForm1 &f) { click(f.Button_Send_AF); }, "AF0\r"}));

TEST(Senders, CheckBoxesSendOnEveryChangeAndNotWhenSetToTheirState)
{
    PseudoTerminal pty;
    WindowUnderTest window;
    window.usePort(pty.slavePath());
    // Three clicks take the box from unticked to ticked, unticked and ticked again, hence TA1,
    // TA0, TA1.
    QTest::mouseClick(window->CheckBox_TA, Qt::LeftButton);
    QTest::mouseClick(window->CheckBox_TA, Qt::LeftButton);
    QTest::mouseClick(window->CheckBox_TA, Qt::LeftButton);
    // Qt signals a toggle only when the state changes. TA is already ticked and MS still unticked,
    // so neither call may add a command to the three above.
    window->CheckBox_TA->setChecked(true);
    window->CheckBox_MS->setChecked(false);
    // Openings in quick succession may look like one from the master side, so the
    // bytes, one command a change, are what counts here.
    EXPECT_TRUE(receivedExactly(pty, "TA1\rTA0\rTA1\r"));
}

TEST(Senders, FailedOpenShowsOneWarningWithTheExactTextAndWritesNothing)
{
    // A word that is no path, an empty name and a missing device must all fail in the same way.
    // The warning ends with the name as given, so for the empty one it ends with the blank after
    // the exclamation mark.
    const QString names[] = {QStringLiteral("select"), QString(), QStringLiteral("/dev/no-such-port")};
    for (const QString &name : names) {
        // A new window for each name starts with an empty list of box texts, so the exact
        // comparison below counts this name's warning alone.
        WindowUnderTest window;
        window.usePort(name);
        click(window->Button_Send_RT);
        ASSERT_TRUE(window.waitForSends());
        ASSERT_EQ(window.boxes.texts, QStringList {"Can't open specified port! " + name});
        EXPECT_EQ(window->LastCommand, QByteArray("RT\r")) << "the handler goes on and builds its command";
    }
}

TEST(Senders, StoreMemoryAsksFirst)
{
    // An empty written list means that the answer must keep the command from the port altogether.
    struct Case {
        const char *name;
        ModalBoxes::Answer answer;
        std::vector<QByteArray> written;
    };
    const Case cases[] = {
        {"Enter answers OK", ModalBoxes::pressEnter, {"SM\r"}},
        {"OK button", [](QMessageBox *box) { QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton); }, {"SM\r"}},
        {"Escape answers Cancel", ModalBoxes::pressEscape, {}},
        {"Cancel button", [](QMessageBox *box) { QTest::mouseClick(box->button(QMessageBox::Cancel), Qt::LeftButton); }, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingTransport ports;
        ModalBoxes boxes;
        // The real message box is opened here, so the keys and buttons themselves are under test,
        // while the recording transport stands in for the port and notes cycles and writes.
        WindowUnderTest window({.realBoxes = true, .transportFor = ports.factory()});
        window.usePort("/dev/ttyS9");
        // The answer has to be in place before the click, because the box is opened and answered
        // before click() returns.
        boxes.answerNextWith(c.answer);
        click(window->Button_Memory_Store);
        ASSERT_EQ(boxes.texts,
                  QStringList {"Confirm to SdpoSerial1.WriteData into RDS EEPROM memory"});
        ASSERT_TRUE(window.waitForSends());
        EXPECT_EQ(ports.writes(), c.written);
        // Comparing the number of cycles as well catches a Cancel that writes nothing but still
        // opens the port.
        EXPECT_EQ(ports.cycles().size(), c.written.size()) << "a cycle without its command";
    }
}

// Programme service name ----------------------------------------------------

struct PsCase {
    const char *name;
    std::function<void(TForm1 &)> prepare;
    QByteArray ps;
    QByteArray ds;
};

void PrintTo(const PsCase &c, std::ostream *os) { *os << c.name; }

class SendPs : public ::testing::TestWithParam<PsCase> {};

// First checks that both commands came in one opening, then uses the arrival times of the chunks
// to prove the pause between them.
TEST_P(SendPs, SendsPsThenDsAQuarterSecondLaterInOneOpening)
{
    PseudoTerminal pty;
    WindowUnderTest window;
    window.usePort(pty.slavePath());
    GetParam().prepare(window.form());
    click(window->Button_Send_PS);
    ASSERT_TRUE(receivedExactly(pty, GetParam().ps + GetParam().ds)) << pty.received().toStdString();
    ASSERT_TRUE(pty.waitForClosedOpenings(1));
    const auto openings = pty.openings();
    ASSERT_EQ(openings.size(), 1u);
    EXPECT_EQ(openings[0].bytes, GetParam().ps + GetParam().ds);

    // The DS command arrives in a chunk of its own, about 250 ms after the PS command.
    const auto chunks = pty.chunks();
    // Collects chunks until they are as long as the PS command; the next chunk is then the start
    // of DS. PS may come in several chunks, and its time is that of the first. If both commands
    // came glued together, beforeDs would be too long and dsArrival would keep its zero value, so
    // the checks below fail.
    QByteArray beforeDs;
    PseudoTerminal::Clock::time_point psArrival = chunks.front().arrival;
    PseudoTerminal::Clock::time_point dsArrival {};
    for (const auto &chunk : chunks) {
        if (beforeDs.size() >= GetParam().ps.size()) {
            dsArrival = chunk.arrival;
            break;
        }
        beforeDs += chunk.bytes;
    }
    EXPECT_EQ(beforeDs, GetParam().ps);
    const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(dsArrival - psArrival);
    // Arrival times are when the test's reader saw the bytes, so a loaded machine blurs them.
    EXPECT_GE(gap, 200ms);
    // The bounds leave room around the 250 ms pause: 50 ms below it and 350 ms above.
    EXPECT_LT(gap, 600ms);
}

// The first DS number is the speed index plus 2: index 2 gives 4, index 8 gives 10, and no
// selection, -1, gives 1. The second number is 1 for the scrolling form and 8 for the paged form.
INSTANTIATE_TEST_SUITE_P(
    Forms, SendPs,
    ::testing::Values(
        PsCase {"scrolling at 2 sec",
                [](TForm1 &f) {
                    f.Edit_Scrolling_PS->setText("HELLO WORLD");
                    f.ComboBox_PS_Speed->setCurrentIndex(2);
                },
                "PSHELLO WORLD\r", "DS4,1\r"},
        PsCase {"rolling",
                [](TForm1 &f) {
                    // Rolling sends the text twice with one blank between the copies, so "ABC"
                    // becomes "ABC ABC".
                    f.Edit_Scrolling_PS->setText("ABC");
                    f.CheckBox_PS_Rolling->setChecked(true);
                },
                "PSABC ABC\r", "DS2,1\r"},
        PsCase {"no speed selected",
                [](TForm1 &f) {
                    f.Edit_Scrolling_PS->setText("X");
                    f.ComboBox_PS_Speed->setCurrentIndex(-1);
                },
                "PSX\r", "DS1,1\r"},
        PsCase {"paged at 5 sec",
                [](TForm1 &f) {
                    // Each page in use is padded to eight characters and an empty page is left
                    // out: "RADIO" gets three blanks, page 2 adds nothing, and "FM" follows with
                    // six blanks.
                    f.PageControl_PS->setCurrentIndex(1);
                    f.Edit_PS_Page[0]->setText("RADIO");
                    f.Edit_PS_Page[2]->setText("FM");
                    f.ComboBox_PS_Speed->setCurrentIndex(8);
                },
                "PSRADIO   FM      \r", "DS10,8\r"},
        PsCase {"paged, no speed, first model's hidden pages still sent",
                [](TForm1 &f) {
                    // Choosing the first model disables pages 7 to 10, but the sender goes by the
                    // text, so page 10 is still sent.
                    f.ComboBox_Device->setCurrentIndex(0);
                    f.PageControl_PS->setCurrentIndex(1);
                    f.Edit_PS_Page[9]->setText("TEN");
                    f.ComboBox_PS_Speed->setCurrentIndex(-1);
                },
                "PSTEN     \r", "DS1,8\r"}));

TEST(SendPsPaged, WritesTheSentPagesBackToTheirEdits)
{
    PseudoTerminal pty;
    WindowUnderTest window;
    window.usePort(pty.slavePath());
    window->PageControl_PS->setCurrentIndex(1);
    // Ten characters, two more than a page holds: the sender must cut them to "RADIO NO", both on
    // the line and in the edit.
    window->Edit_PS_Page[0]->setText("RADIO NOVA");
    window->Edit_PS_Page[2]->setText("FM");
    window->Edit_PS_Page[4]->setText(QStringLiteral("CAF\u00c9"));
    click(window->Button_Send_PS);
    // Read straight after the click, with no wait for the cycle: the pages are written back while
    // the command is built.
    EXPECT_EQ(window->Edit_PS_Page[0]->text(), "RADIO NO");
    EXPECT_EQ(window->Edit_PS_Page[1]->text(), "");
    EXPECT_EQ(window->Edit_PS_Page[2]->text(), "FM      ");
    // One byte a character in the RDS table: eight characters on air.
    EXPECT_EQ(window->Edit_PS_Page[4]->text(), QStringLiteral("CAF\u00c9    "));
    EXPECT_TRUE(receivedExactly(pty, "PSRADIO NOFM      CAF\xc2    \rDS2,8\r"));
}

// The window hands the cycle over and goes on at once; the failed open shows one warning.
TEST(SendPsFailure, FailedOpenShowsOneWarning)
{
    WindowUnderTest window;
    window.usePort(QStringLiteral("/dev/no-such-port"));
    OwnTime clicked;
    click(window->Button_Send_PS);
    // The limit lies below the 250 ms pause between PS and DS, so a click that sat through the
    // pause would exceed it.
    EXPECT_LT(clicked.own(), 200ms) << "the click waited for the cycle";
    // Both commands are already built although the port cannot be opened; the later one, DS, is
    // what stays in LastCommand.
    EXPECT_EQ(window->LastCommand, QByteArray("DS2,1\r"));
    ASSERT_TRUE(window.waitForSends());
    EXPECT_EQ(window.boxes.texts, QStringList {"Can't open specified port! /dev/no-such-port"});
}

// A timer tick that arrives while a warning box of another cycle is open runs its own
// cycle; the cycle that failed never reaches the port.
TEST(SendCycle, TickDuringAWarningBoxRunsItsOwnCycle)
{
    PseudoTerminal pty;
    WindowUnderTest window;
    window.usePort(QStringLiteral("/dev/no-such-port"));
    window->CheckBox_TI->setChecked(true);
    window.setClock(QDateTime(QDate(2011, 1, 1), QTime(0, 0, 10)));
    // The callback runs while the warning for the RT cycle is open. It switches to a working port
    // and ticks, so the bytes on that port can come from the tick alone; an RT command there would
    // mean the failed cycle was tried again.
    window.boxes.whileNextIsOpen([&] {
        window.usePort(pty.slavePath());
        window->Timer1Timer();
    });
    click(window->Button_Send_RT);
    ASSERT_TRUE(window.waitForSends());
    EXPECT_TRUE(receivedExactly(pty, "TI1,178,20,0,0\r"));
    ASSERT_TRUE(pty.waitForClosedOpenings(1));
    EXPECT_EQ(pty.openings().size(), 1u);
    EXPECT_EQ(window.boxes.texts.size(), 1);
}

// A line whose output another program has stopped holds its cycle until the serial layer
// gives up; meanwhile the window's event loop goes on and the send line says what is on its way.
TEST(SendCycle, TheWindowAnswersWhileACycleToAStoppedLineRuns)
{
    PseudoTerminal pty;
    // Stopped output is a state of the terminal, not of one descriptor, so stopping it through
    // this second descriptor also holds back the window's. O_NOCTTY keeps the terminal from
    // becoming the test's controlling one.
    const int otherProgram = ::open(QFile::encodeName(pty.slavePath()).constData(), O_RDWR | O_NOCTTY);
    ASSERT_GE(otherProgram, 0);
    ASSERT_EQ(::tcflow(otherProgram, TCOOFF), 0);
    // The allowance is four times the 100 ms gap tolerated below, so an event loop that stood
    // still for its length would be noticed.
    WindowUnderTest window({.driverAllowance = 400ms});
    window.usePort(pty.slavePath());
    window->Edit_RT->setText("Morning show");

    QElapsedTimer sinceLastTick;
    qint64 longestGap = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    // restart() returns the time since the last tick and starts again from zero, so longestGap
    // ends up as the longest stretch in which the event loop delivered no tick.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, sinceLastTick.restart());
    });
    click(window->Button_Send_RT);
    // The clock is started after the click and before the ticker, so the first tick has a valid
    // start to measure from.
    sinceLastTick.start();
    ticker.start(1);
    // This text has to be seen while the cycle is still held up, which is why it is awaited before
    // waitForSends().
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return window->SendLine_Status->accessibleDescription() == "sending RT to " + pty.slavePath() + "\u2026";
    }));
    ASSERT_TRUE(window.waitForSends());
    ticker.stop();

    EXPECT_LT(longestGap, 100) << "the window's event loop stood still for " << longestGap << " ms";
    const QList<SendLogEntry> &entries = window->SendLine_Status->log().entries();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_TRUE(entries[0].text.contains("not all sent")) << entries[0].text.toStdString();
    ::close(otherProgram);
}

// Clicks and ticks that come while cycles run queue up: each runs whole, once, in order.
TEST(SendCycle, ClicksAndTicksQueueUpInOrderAndNoneIsLost)
{
    PseudoTerminal pty;
    WindowUnderTest window;
    window.usePort(pty.slavePath());
    window->CheckBox_TI->setChecked(true);
    QByteArray expected;
    // Every tenth step is a tick, so 36 RT commands and 4 TI commands are queued without waiting.
    // The running number in each RT text makes a lost, doubled or swapped command visible in the
    // stream.
    for (int i = 0; i < 40; ++i) {
        if (i % 10 == 9) {
            window->Timer1Timer();
            expected += "TI1,179,94,233,64\r";
        } else {
            window->Edit_RT->setText(QString::number(i));
            click(window->Button_Send_RT);
            expected += "RT" + QByteArray::number(i) + "\r";
        }
    }
    ASSERT_TRUE(window.waitForSends(20s));
    EXPECT_TRUE(receivedExactly(pty, expected)) << pty.received().toStdString();
    // The log stops growing at its capacity. The check holds as long as that capacity is not above
    // the 40 cycles run here.
    EXPECT_EQ(window->SendLine_Status->log().entries().size(), SendLog::capacity);
    EXPECT_TRUE(window.boxes.texts.isEmpty());
}

// Clock time ------------------------------------------------------------------

TEST(ClockTimeTick, SendsTheTimeAndRearmsToTheNextMinute)
{
    struct Case {
        QDateTime now;
        QByteArray expected;
        int interval;
    };
    // The first three TI numbers hold twice the modified Julian day plus the top bit of the hour,
    // the last two the rest of the hour and the minute. For 15 June 2011, day 55727 doubled is
    // 111454, or 1,179,94; hour 14 and minute 37 pack into 233,64. The interval is what is left of
    // the minute: 60000 minus 23 seconds is 37000.
    const Case cases[] = {
        {QDateTime(QDate(2011, 6, 15), QTime(14, 37, 0)), "TI1,179,94,233,64\r", 60000},
        {QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59)), "TI1,215,163,126,192\r", 1000},
        {QDateTime(QDate(2011, 1, 1), QTime(0, 0, 23)), "TI1,178,20,0,0\r", 37000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected.constData());
        PseudoTerminal pty;
        WindowUnderTest window;
        window.usePort(pty.slavePath());
        window.setClock(c.now);
        // Before the first tick the timer stands at five seconds; the tick itself sets the
        // distance to the next full minute.
        EXPECT_EQ(window->Timer1->interval(), 5000);
        EXPECT_EQ(window->Timer1->timerType(), Qt::PreciseTimer);
        window->CheckBox_TI->setChecked(true);
        EXPECT_TRUE(pty.openings().empty()) << "ticking the box sends nothing by itself";
        window->Timer1Timer();
        EXPECT_TRUE(receivedExactly(pty, c.expected));
        EXPECT_EQ(window->Timer1->interval(), c.interval);
        EXPECT_TRUE(window->Timer1->isActive());
    }
}

TEST(ClockTimeTick, UntickedDoesNothing)
{
    RecordingTransport ports;
    WindowUnderTest window({.transportFor = ports.factory()});
    window.usePort("/dev/ttyS9");
    window->Timer1Timer();
    ASSERT_TRUE(window.waitForSends());
    EXPECT_TRUE(ports.cycles().empty());
    // An unticked tick must leave the interval as well as the port alone, so it stays at the
    // starting five seconds.
    EXPECT_EQ(window->Timer1->interval(), 5000);
    EXPECT_EQ(window->Panel_TI->palette().color(QPalette::Window), QColor(Qt::black));
}

TEST(ClockTimeTick, PanelIsGreenUntilTheCycleHasRunEvenWhenTheOpenFails)
{
    WindowUnderTest window;
    window.usePort(QStringLiteral("/dev/no-such-port"));
    window.setClock(QDateTime(QDate(2011, 1, 1), QTime(0, 0, 45)));
    window->CheckBox_TI->setChecked(true);
    window->Timer1Timer();
    // Has to be read before waitForSends(), since the end of the cycle turns the panel black
    // again.
    EXPECT_EQ(window->Panel_TI->palette().color(QPalette::Window), QColor(0, 255, 0));
    EXPECT_EQ(window->Timer1->interval(), 15000);
    ASSERT_TRUE(window.waitForSends());
    EXPECT_EQ(window.boxes.texts.size(), 1);
    EXPECT_EQ(window->Panel_TI->palette().color(QPalette::Window), QColor(0, 0, 0));
}

// An operator away from the desk finds one box, not one a minute; every tick still sends.
TEST(ClockTimeTick, ATickWhileTheLastTicksWarningIsOpenOpensNoSecondBox)
{
    WindowUnderTest window;
    window.usePort(QStringLiteral("/dev/no-such-port"));
    window->CheckBox_TI->setChecked(true);
    // Leaves the first warning open across the second tick, the state in which a second box would
    // otherwise pile up.
    window.boxes.keepWarningsOpen = true;
    window->Timer1Timer();
    ASSERT_TRUE(window.waitForSends());
    EXPECT_EQ(window.boxes.texts.size(), 1);
    window->Timer1Timer();
    ASSERT_TRUE(window.waitForSends());
    EXPECT_EQ(window.boxes.texts.size(), 1);
    // The log tells a suppressed box from a skipped tick: two entries against one box mean the
    // second cycle did run and fail.
    EXPECT_EQ(window->SendLine_Status->log().entries().size(), 2) << "the tick was tried";
    window.boxes.closeWarnings();
    window->Timer1Timer();
    ASSERT_TRUE(window.waitForSends());
    EXPECT_EQ(window.boxes.texts.size(), 2) << "the box was closed: the next failure shows again";
}

// The real timer, sped up by the clock: the first tick comes after 5 s.
TEST(ClockTimeTick, TimerFiresTheTickOnItsOwn)
{
    PseudoTerminal pty;
    WindowUnderTest window;
    window.usePort(pty.slavePath());
    window.setClock(QDateTime(QDate(2011, 1, 1), QTime(0, 0, 58)));
    window->CheckBox_TI->setChecked(true);
    // Restarting with 20 ms replaces the five-second start, so the test need not sit it out. The
    // tick is not called by hand here, which proves the timer is connected to it; it then rearms
    // to 2000 ms, the rest of the minute after second 58.
    window->Timer1->start(20);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !pty.received().isEmpty(); }, 3000));
    EXPECT_EQ(pty.received(), QByteArray("TI1,178,20,0,0\r"));
    EXPECT_EQ(window->Timer1->interval(), 2000);
}

} // namespace
