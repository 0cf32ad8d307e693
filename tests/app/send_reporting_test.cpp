// What the window tells the operator after each send: the send line, and the
// reason under the warning box's text.

#include "app/send_line.h"
#include "app/typing_limited_edit.h"
#include "support/pseudo_terminal.h"
#include "support/ser2net.h"
#include "support/window_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

using namespace koltar;
using namespace std::chrono_literals;

namespace {

// Operates the whole window against a pseudo terminal, a device server or a port that cannot be
// opened, and compares the bytes received, the send line's log and the warning boxes recorded. A
// test sets the port first, then works the widgets of TForm1, then waits for the send to end or
// its box to appear before it reads the results. The fixture's clock reads 14:37:00, so whole
// lines can be compared. Table rows use a working port; later tests cover failed opens, a tick
// during an open box and a leftover lock file.
void typeInto(QComboBox *list, const QString &text)
{
    // Emptied first, because the keys are inserted into whatever text the list already shows.
    list->lineEdit()->clear();
    QTest::keyClicks(list->lineEdit(), text);
}

struct LineCase {
    const char *name;
    // Runs after the port is set and has to cause exactly one send cycle, because the test expects
    // a single log entry.
    std::function<void(TForm1 &)> operate;
    QByteArray sent;
    QString line; // after the time and its two spaces; the port stands for "PORT"
    SendSeverity severity;
};

void PrintTo(const LineCase &c, std::ostream *os) { *os << c.name; }

class SendLineAfterASend : public ::testing::TestWithParam<LineCase> {};

TEST_P(SendLineAfterASend, SaysWhatWasSentWhereAndWithWhatResult)
{
    PseudoTerminal pty;
    // Declared after the terminal and so destroyed before it: the window goes while its port still
    // exists.
    WindowUnderTest window;
    window.usePort(pty.slavePath());
    GetParam().operate(window.form());
    ASSERT_TRUE(window.waitForSends());
    // Bytes may arrive after the cycle has ended, hence the wait. It stops at the expected length
    // or beyond, so that the comparison that follows can show wrong or surplus bytes.
    EXPECT_TRUE(pty.waitUntil([&](const QByteArray &all) { return all.size() >= GetParam().sent.size(); }, 3s));
    EXPECT_EQ(pty.received(), GetParam().sent);

    const QList<SendLogEntry> &entries = window->SendLine_Status->log().entries();
    ASSERT_EQ(entries.size(), 1);
    QString expected = GetParam().line;
    // The terminal's path differs between runs. The replacement hits capital PORT anywhere in the
    // line, so a row must not use that word otherwise.
    expected.replace("PORT", pty.slavePath());
    EXPECT_EQ(entries[0].text, "14:37:00  " + expected);
    EXPECT_EQ(entries[0].severity, GetParam().severity);
    EXPECT_EQ(window->SendLine_Status->palette().color(QPalette::WindowText),
              SendLine::colour(GetParam().severity, QPalette()));
    EXPECT_TRUE(window.boxes.texts.isEmpty());
}

// The typed c201 is split into two bytes, C2 being 194 and 01 being 1, hence PI194,1. Typed text
// that matches no entry still goes out, as -1 or, for the speed, as DS1,1, and the line carries a
// warning. The traffic box sends as soon as it is ticked, whereas the clock box needs a tick of
// the timer. The accented e has the RDS code 82 hexadecimal and so raises no note; the star has
// none and becomes a space, which with the typed space before it gives two after Kino.
INSTANTIATE_TEST_SUITE_P(
    Window, SendLineAfterASend,
    ::testing::Values(
        LineCase {"radiotext",
                  [](TForm1 &f) { f.Edit_RT->setText("Morning show"); click(f.Button_Send_RT); },
                  "RTMorning show\r", "RT Morning show sent to PORT", SendSeverity::Normal},
        LineCase {"clock tick",
                  [](TForm1 &f) { f.CheckBox_TI->setChecked(true); f.Timer1Timer(); },
                  "TI1,179,94,233,64\r", "Clock 14:37 sent to PORT", SendSeverity::Normal},
        LineCase {"programme identification as typed",
                  [](TForm1 &f) { f.Edit_PI->setText("c201"); click(f.Button_Send_PI); },
                  "PI194,1\r", "PI C201 (PI194,1) sent to PORT", SendSeverity::Normal},
        LineCase {"traffic programme ticked",
                  [](TForm1 &f) { f.CheckBox_TP->setChecked(true); },
                  "TP1\r", "TP on (TP1) sent to PORT", SendSeverity::Normal},
        LineCase {"empty programme identification",
                  [](TForm1 &f) { f.Edit_PI->clear(); click(f.Button_Send_PI); },
                  "PI0,0\r",
                  "PI 0000 (PI0,0) sent to PORT \u2014 PI: 0000 is no station's code; receivers show nothing under it",
                  SendSeverity::Warning},
        LineCase {"typed programme type matching no entry",
                  [](TForm1 &f) { typeInto(f.ComboBox_PI, "Pop"); click(f.Button_Send_PT); },
                  "PT-1\r",
                  "PT -1 sent to PORT \u2014 PT: \"Pop\" matches no programme type; sent PT-1",
                  SendSeverity::Warning},
        LineCase {"typed DI matching no entry",
                  [](TForm1 &f) { typeInto(f.ComboBox_DI, "Quadro"); click(f.Button_Send_DI); },
                  "DI-1\r",
                  "DI -1 sent to PORT \u2014 DI: \"Quadro\" matches no decoder identification; sent DI-1",
                  SendSeverity::Warning},
        LineCase {"typed speed matching no entry",
                  [](TForm1 &f) {
                      f.Edit_Scrolling_PS->setText("ON AIR");
                      typeInto(f.ComboBox_PS_Speed, "7 sec");
                      click(f.Button_Send_PS);
                  },
                  "PSON AIR\rDS1,1\r",
                  "PS ON AIR, DS 1,1 sent to PORT \u2014 Speed: \"7 sec\" matches no PS speed; sent DS1,1",
                  SendSeverity::Warning},
        LineCase {"typed frequency matching no entry",
                  [](TForm1 &f) {
                      f.ComboBox_AF_Nb->setCurrentIndex(2);
                      f.ComboBox_AF_Local->setCurrentIndex(105);
                      f.ComboBox_AF[0]->setCurrentIndex(116);
                      // Starts at 2 because boxes 0 and 1 get their own values. In the command the
                      // local frequency comes first after the leading 227, then these boxes in
                      // order, so the typed one lands as the third value, -1. The note counts from
                      // one and calls it AF 2.
                      for (int i = 2; i < 6; ++i)
                          f.ComboBox_AF[i]->setCurrentIndex(205);
                      typeInto(f.ComboBox_AF[1], "99.15");
                      click(f.Button_Send_AF);
                  },
                  "AF227,105,116,-1,205,205,205,205\r",
                  "AF 227,105,116,-1,205,205,205,205 sent to PORT \u2014 AF 2: \"99.15\" matches no "
                  "frequency; sent -1",
                  SendSeverity::Warning},
        LineCase {"radiotext in the RDS characters beyond ASCII",
                  [](TForm1 &f) { f.Edit_RT->setText("Caf\u00e9"); click(f.Button_Send_RT); },
                  "RTCaf\x82\r", "RT Caf\u00e9 sent to PORT", SendSeverity::Normal},
        LineCase {"radiotext outside the RDS characters",
                  [](TForm1 &f) { f.Edit_RT->setText("\u041a\u0438\u043d\u043e \u2605"); click(f.Button_Send_RT); },
                  "RTKino  \r",
                  "RT Kino   sent to PORT \u2014 RT: \"\u041a\u0438\u043d\u043e\" has no RDS code: sent as "
                  "\"Kino\"; \"\u2605\" (U+2605) has no RDS code: sent as \" \"",
                  SendSeverity::Warning},
        LineCase {"paged PS outside the RDS characters",
                  [](TForm1 &f) {
                      f.PageControl_PS->setCurrentIndex(1);
                      for (auto *page : f.Edit_PS_Page)
                          page->clear();
                      // Each star becomes a space and the result is padded to 8 characters: a
                      // space, FM and five spaces. The two stars give one part in the note.
                      f.Edit_PS_Page[1]->setText("\u2605FM\u2605");
                      f.ComboBox_PS_Speed->setCurrentIndex(0);
                      click(f.Button_Send_PS);
                  },
                  "PS FM     \r" "DS2,8\r",
                  "PS  FM     , DS 1 sec (DS2,8) sent to PORT \u2014 PS: \"\u2605\" (U+2605) has no RDS code: sent as \" \"",
                  SendSeverity::Warning}));

// A failed open: the box keeps its exact text and gets the reason under it; the
// line says the same in red.
TEST(SendLineAfterAFailure, ReasonInTheBoxAndOnTheLine)
{
    QTemporaryDir dir;
    QFile regular(dir.filePath("not-a-port"));
    ASSERT_TRUE(regular.open(QIODevice::WriteOnly));
    PseudoTerminal held;
    const int holder = ::open(qPrintable(held.slavePath()), O_RDWR | O_NOCTTY);
    ASSERT_GE(holder, 0);
    // flock locks belong to an open file description, not to a process, so the window's own open
    // of the same path meets the conflict although both are in this process. The lock has to
    // outlast the loop, so the descriptor is closed only after it. LOCK_NB reports a failure
    // instead of waiting.
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

    struct Case {
        QString port;
        QString reason;
    };
    const Case cases[] = {
        {"/dev/no-such-port", "no such device"},
        {"", "no such device"},
        {regular.fileName(), "not a serial port"},
        {held.slavePath(), "held by another program"},
        {QStringLiteral("rfc2217://127.0.0.1:%1").arg(unusedLoopbackPort()), "connection refused"},
        {"tcp://127.0.0.1", "not a remote port: give rfc2217://HOST:PORT or tcp://HOST:PORT"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.port.toStdString());
        // A new window for each case starts with an empty log and no recorded boxes, which the
        // counts of one below rely on.
        WindowUnderTest window;
        window.usePort(c.port);
        click(window->Button_Memory_Recall);
        ASSERT_TRUE(window.waitForSends());
        ASSERT_EQ(window.boxes.texts, QStringList {"Can't open specified port! " + c.port});
        EXPECT_EQ(window.boxes.informativeTexts, QStringList {c.reason});
        const QList<SendLogEntry> &entries = window->SendLine_Status->log().entries();
        ASSERT_EQ(entries.size(), 1);
        const QString port = c.port.isEmpty() ? "no port" : c.port;
        EXPECT_EQ(entries[0].text, "14:37:00  RM not sent to " + port + ": " + c.reason);
        EXPECT_EQ(entries[0].severity, SendSeverity::Failure);
        EXPECT_EQ(window->SendLine_Status->palette().color(QPalette::WindowText), QColor(0xc0, 0, 0));
    }
    ::close(holder);
}

// A remote port named in the port box: the window sends through the device server.
TEST(SendLineRemote, ThePortBoxMayNameAPortOnADeviceServer)
{
    PseudoTerminal pty;
    // The server takes the terminal's path and the window gets only the server's address, so the
    // bytes must pass through the server to reach the terminal.
    Ser2net server(pty.slavePath(), Ser2net::Mode::Rfc2217);
    ASSERT_EQ(server.failure(), QString());
    WindowUnderTest window;
    window.usePort(server.url());
    window->Edit_RT->setText("Morning show");
    click(window->Button_Send_RT);
    ASSERT_TRUE(window.waitForSends());
    EXPECT_TRUE(pty.waitUntil([](const QByteArray &all) { return all == "RTMorning show\r"; }, 3s))
        << pty.received().toStdString();
    ASSERT_EQ(window->SendLine_Status->log().entries().size(), 1);
    EXPECT_EQ(window->SendLine_Status->log().entries()[0].text,
              "14:37:00  RT Morning show sent to " + server.url());
    EXPECT_TRUE(window.boxes.texts.isEmpty());
}

TEST(SendLineAfterAFailure, ClockFailureSaysSo)
{
    WindowUnderTest window;
    window.usePort("/dev/no-such-port");
    window->CheckBox_TI->setChecked(true);
    window->Timer1Timer();
    ASSERT_TRUE(window.waitForSends());
    ASSERT_EQ(window->SendLine_Status->log().entries().size(), 1);
    // A failed cycle keeps its label: the line says Clock 14:37 and not the TI command.
    EXPECT_EQ(window->SendLine_Status->log().entries()[0].text,
              "14:37:00  Clock 14:37 not sent to /dev/no-such-port: no such device");
}

// The real box shows the reason as its informative text.
TEST(SendLineAfterAFailure, RealWarningBoxShowsTheReasonUnderItsText)
{
    ModalBoxes boxes;
    WindowUnderTest window({.realBoxes = true});
    window.usePort("/dev/no-such-port");
    click(window->Button_Send_RT);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.texts.isEmpty(); }));
    EXPECT_EQ(boxes.texts, QStringList {"Can't open specified port! /dev/no-such-port"});
    EXPECT_EQ(boxes.informativeTexts, QStringList {"no such device"});
    EXPECT_EQ(boxes.titles, QStringList {"Warning"});
}

// A tick that comes while another cycle's warning box is open gets its own line.
TEST(SendLineNested, ATickDuringAWarningBoxHasItsOwnLine)
{
    PseudoTerminal pty;
    WindowUnderTest window;
    window.usePort("/dev/no-such-port");
    window->CheckBox_TI->setChecked(true);
    // Set up before the click, since the box opens in the course of the failed send. The tick
    // sends to the working terminal while the first cycle's box is still open; afterwards the bad
    // port is put back as it was.
    window.boxes.whileNextIsOpen([&] {
        window.usePort(pty.slavePath());
        window->Timer1Timer();
        window.usePort("/dev/no-such-port");
    });
    window->Edit_RT->setText("x");
    click(window->Button_Send_RT);
    ASSERT_TRUE(window.waitForSends());
    const QList<SendLogEntry> &entries = window->SendLine_Status->log().entries();
    ASSERT_EQ(entries.size(), 2);
    // The failed send stands first, so its line was logged before its open box let the tick in.
    EXPECT_EQ(entries[0].text, "14:37:00  RT x not sent to /dev/no-such-port: no such device");
    EXPECT_EQ(entries[1].text, "14:37:00  Clock 14:37 sent to " + pty.slavePath());
}

} // namespace

namespace {

// A lock file that names no process is removed on the way: the send line says so.
TEST(SendLine, TellsOfAStaleLockFileRemovedOnTheWay)
{
    PseudoTerminal pty;
    // mid(5) cuts off /dev/ and slashes turn into underscores: /dev/pts/3 gives
    // /var/lock/LCK..pts_3.
    const QString lockFile =
        QStringLiteral("/var/lock/LCK..") + pty.slavePath().mid(5).replace(QLatin1Char('/'), QLatin1Char('_'));
    {
        // Left empty, so it names no process; the end of the block closes it before the window
        // looks.
        QFile stale(lockFile);
        if (!stale.open(QIODevice::WriteOnly))
            GTEST_SKIP() << "cannot write " << lockFile.toStdString();
    }
    WindowUnderTest window;
    window.usePort(pty.slavePath());
    click(window->Button_Send_RT);
    ASSERT_TRUE(window.waitForSends());
    EXPECT_TRUE(pty.waitUntil([](const QByteArray &all) { return all.endsWith('\r'); }, 3s));
    // Checked after the send: neither the stale file nor a new lock is left under that name.
    EXPECT_FALSE(QFile::exists(lockFile));
    const QList<SendLogEntry> &entries = window->SendLine_Status->log().entries();
    ASSERT_EQ(entries.size(), 1);
    // The send itself succeeded; the removed lock file alone raises the entry to a warning.
    EXPECT_EQ(entries[0].severity, SendSeverity::Warning);
    EXPECT_TRUE(entries[0].text.contains("removed the stale lock file " + lockFile)) << entries[0].text.toStdString();
    EXPECT_TRUE(window.boxes.texts.isEmpty());
}

} // namespace
