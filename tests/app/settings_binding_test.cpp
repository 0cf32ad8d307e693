// Everything the operator sets survives a restart through koltar.ini.

#include "app/typing_limited_edit.h"
#include "settings/settings_file.h"
#include "support/pseudo_terminal.h"
#include "support/window_fixture.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace koltar;

using namespace std::chrono_literals;

namespace {

// Sets each control away from its starting value, closes the window so that it saves, and starts a
// second window on the saved bytes. The speed is the one setting that must not come back.
TEST(SettingsRoundTrip, EverythingTheOperatorSetSurvivesARestart)
{
    const QStringList ports {"/dev/ttyUSB0", "/dev/ttyUSB1"};
    QByteArray stored;
    {
        // The inner block ends the first window before the second one starts, so the bytes in
        // stored are all that passes between them.
        WindowUnderTest window({.ports = ports});
        TForm1 &f = window.form();
        f.ComboBox_ComPort->setCurrentIndex(1);
        f.ComboBox_Device->setCurrentIndex(0);
        f.PageControl_PS->setCurrentIndex(1);
        // The dash does not exist in Latin-1, so this text survives only if the file is written in
        // an encoding that can hold it.
        f.Edit_Scrolling_PS->setText(QStringLiteral("Radio \u00e9t\u00e9 \u2014 en direct"));
        for (int page = 0; page < 10; ++page)
            f.Edit_PS_Page[page]->setText(QStringLiteral("P%1").arg(page + 1));
        // These characters have a meaning in an ini file: key separator, comment and section
        // header. Inside a value they must come back as plain text.
        f.Edit_RT->setText("Now playing: = ; [x]");
        f.ComboBox_DI->setCurrentIndex(1);
        f.ComboBox_PI->setCurrentIndex(18);
        f.Edit_PI->setText("C0DE");
        f.ComboBox_AF_Nb->setCurrentIndex(3);
        f.ComboBox_AF_Local->setCurrentIndex(105);
        for (int i = 0; i < 6; ++i)
            f.ComboBox_AF[i]->setCurrentIndex(110 + i);
        f.ComboBox_PS_Speed->setCurrentIndex(5);
        // Closing is what writes the file, so the stored bytes can be read only after it.
        ASSERT_TRUE(window.close());
        stored = window.storedSettings();
    }
    WindowUnderTest window({.ports = ports, .settingsFile = stored});
    TForm1 &f = window.form();
    EXPECT_EQ(f.ComboBox_ComPort->currentIndex(), 1);
    EXPECT_EQ(f.ComboBox_Device->currentIndex(), 0);
    EXPECT_EQ(f.PageControl_PS->currentIndex(), 1);
    EXPECT_EQ(f.Edit_Scrolling_PS->text(), QStringLiteral("Radio \u00e9t\u00e9 \u2014 en direct"));
    for (int page = 0; page < 10; ++page)
        EXPECT_EQ(f.Edit_PS_Page[page]->text(), QStringLiteral("P%1").arg(page + 1));
    EXPECT_EQ(f.Edit_RT->text(), "Now playing: = ; [x]");
    EXPECT_EQ(f.ComboBox_DI->currentIndex(), 1);
    EXPECT_EQ(f.ComboBox_PI->currentIndex(), 18);
    EXPECT_EQ(f.Edit_PI->text(), "C0DE");
    EXPECT_EQ(f.ComboBox_AF_Nb->currentIndex(), 3);
    EXPECT_EQ(f.ComboBox_AF_Local->currentIndex(), 105);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(f.ComboBox_AF[i]->currentIndex(), 110 + i);
    EXPECT_EQ(f.ComboBox_PS_Speed->currentIndex(), 0) << "the speed is not kept";
    EXPECT_FALSE(stored.contains("Speed"));
    EXPECT_TRUE(stored.startsWith("[Serial]\r\nPort=/dev/ttyUSB1\r\n\r\n[Device]\r\n"));
    // AF entries are stored by their text, not their index. The lists go up from 87.5 in steps of
    // 0.1: index 105 is 98, 110 is 98.5 and 115 is 99, with no ".0" written for whole numbers.
    EXPECT_TRUE(stored.endsWith("[AF]\r\nNumber=3\r\nLocal=98\r\nAF1=98.5\r\nAF2=98.6\r\n"
                                "AF3=98.7\r\nAF4=98.8\r\nAF5=98.9\r\nAF6=99\r\n"))
        << stored.toStdString();
    // Pages 7 to 10 are disabled for the first model, and still stored.
    EXPECT_TRUE(stored.contains("Page10=P10\r\n"));
    // A second save of an unchanged run rewrites the same file.
    ASSERT_TRUE(window.close());
    // Loading must not change anything that a save would then write differently, such as the order
    // of keys or the form of a number.
    EXPECT_EQ(window.storedSettings(), stored);
}

// Several encoders: the port box shows the first port stored and the save keeps the others.
// A remote port, which the machine never lists, is kept as an entry of its own, not marked
// as not connected.
TEST(SettingsPorts, TheBoxShowsTheFirstAndTheSaveKeepsTheOthers)
{
    // The stored value is a list of ports parted by blanks. The first row has two blanks between
    // its last ports and is saved with one. In the third row the typed port takes the place of the
    // first entry alone, and the second is kept.
    struct Case {
        const char *stored;
        int index; // of the entry shown: the machine's two ports, then the stored one
        const char *shown;
        const char *typed; // typed into the box before the close, unless null
        const char *saved;
    };
    const Case cases[] = {
        {"/dev/ttyACM0 rfc2217://site-b.example:2217  tcp://[2001:db8::7]:4001", 1, "/dev/ttyACM0", nullptr,
         "/dev/ttyACM0 rfc2217://site-b.example:2217 tcp://[2001:db8::7]:4001"},
        {"rfc2217://site-a.example:2217 /dev/ttyACM0", 2, "rfc2217://site-a.example:2217", nullptr,
         "rfc2217://site-a.example:2217 /dev/ttyACM0"},
        {"rfc2217://site-a.example:2217 tcp://site-b.example:4001", 2, "rfc2217://site-a.example:2217",
         "/dev/ttyUSB0", "/dev/ttyUSB0 tcp://site-b.example:4001"},
        {"tcp://site-a.example:4001", 2, "tcp://site-a.example:4001", nullptr, "tcp://site-a.example:4001"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        // The machine's ports take indexes 0 and 1, so a stored port that is on the machine
        // selects its own entry, while a remote one is added behind them at index 2.
        WindowUnderTest window({.ports = {"/dev/ttyUSB0", "/dev/ttyACM0"},
                                .settingsFile = QByteArray("[Serial]\r\nPort=") + c.stored + "\r\n"});
        EXPECT_EQ(window->ComboBox_ComPort->currentIndex(), c.index);
        EXPECT_EQ(window->ComboBox_ComPort->currentText(), c.shown);
        EXPECT_FALSE(window->ComboBox_ComPort->isAbsentEntry(c.index));
        // Index 2 means the stored port was added to the list, which makes three entries;
        // otherwise it must not appear a second time.
        EXPECT_EQ(window->ComboBox_ComPort->count(), c.index == 2 ? 3 : 2);
        if (c.typed)
            window.usePort(c.typed);
        ASSERT_TRUE(window.close());
        EXPECT_TRUE(window.storedSettings().startsWith(QByteArray("[Serial]\r\nPort=") + c.saved + "\r\n"))
            << window.storedSettings().toStdString();
    }
}

// One settings file and the state it must lead to. The check function holds its own expectations,
// because each row looks at different controls.
struct LoadCase {
    const char *name;
    QByteArray file;
    std::function<void(TForm1 &)> check;
};

void PrintTo(const LoadCase &c, std::ostream *os) { *os << c.name; }

class Load : public ::testing::TestWithParam<LoadCase> {};

TEST_P(Load, AppliesStoredValues)
{
    WindowUnderTest window({.ports = {"/dev/ttyUSB0", "/dev/ttyACM0"}, .settingsFile = GetParam().file});
    // A strange but readable value must not bring up a box, so this is checked for every row
    // before its own expectations.
    EXPECT_TRUE(window.boxes.texts.isEmpty()) << window.boxes.texts.join('|').toStdString();
    GetParam().check(window.form());
}

// Lists are matched without regard to case, but the PS mode is matched exactly: "page ps" leaves
// the scrolling tab, index 0, in place, and just "Page PS" selects index 1.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, Load,
    ::testing::Values(
        LoadCase {"stored port no longer present", "[Serial]\nPort=/dev/ttyUSB7\n",
                  [](TForm1 &f) {
                      EXPECT_EQ(f.ComboBox_ComPort->currentText(), "/dev/ttyUSB7");
                      EXPECT_EQ(listEntries(f.ComboBox_ComPort),
                                QStringList({"/dev/ttyUSB0", "/dev/ttyACM0", "/dev/ttyUSB7"}));
                      // A port the machine does not list is added as an entry of its own and
                      // marked absent, so the operator's choice is neither lost nor mistaken for a
                      // connected port.
                      EXPECT_TRUE(f.ComboBox_ComPort->isAbsentEntry(2));
                  }},
        LoadCase {"stored port in other case", "[Serial]\nPort=/DEV/TTYACM0\n",
                  [](TForm1 &f) {
                      EXPECT_EQ(f.ComboBox_ComPort->currentIndex(), 1);
                      // The box shows the machine's spelling, not the stored one, since device
                      // paths depend on case.
                      EXPECT_EQ(f.ComboBox_ComPort->currentText(), "/dev/ttyACM0");
                  }},
        LoadCase {"model in other letters' case", "[Device]\nType=KOLTAR2 (16F88)\n",
                  [](TForm1 &f) {
                      EXPECT_EQ(f.ComboBox_Device->currentIndex(), 1);
                      EXPECT_EQ(f.ComboBox_Device->currentText(), "KOLTAR2 (16f88)");
                  }},
        LoadCase {"mode in small letters", "[PS]\nMode=page ps\n",
                  [](TForm1 &f) { EXPECT_EQ(f.PageControl_PS->currentIndex(), 0); }},
        LoadCase {"mode page", "[PS]\nMode=Page PS\n",
                  [](TForm1 &f) { EXPECT_EQ(f.PageControl_PS->currentIndex(), 1); }},
        LoadCase {"DI in small letters", "[DI]\nValue=stereo\n",
                  [](TForm1 &f) {
                      EXPECT_EQ(f.ComboBox_DI->currentIndex(), 1);
                      EXPECT_EQ(f.ComboBox_DI->currentText(), "stereo");
                  }},
        LoadCase {"DI matching nothing", "[DI]\nValue=Quadraphonic\n",
                  [](TForm1 &f) {
                      // With no matching entry the selection is empty, yet the stored text stays
                      // visible, so an unknown value is not silently swapped for a listed one.
                      EXPECT_EQ(f.ComboBox_DI->currentIndex(), -1);
                      EXPECT_EQ(f.ComboBox_DI->currentText(), "Quadraphonic");
                  }},
        LoadCase {"old spelling of entry 15", "[PT]\nValue=ther Music\n",
                  [](TForm1 &f) {
                      // A stored "ther Music" must still find entry 15, which is shown in its
                      // present spelling.
                      EXPECT_EQ(f.ComboBox_PI->currentIndex(), 15);
                      EXPECT_EQ(f.ComboBox_PI->currentText(), "Other Music");
                  }},
        LoadCase {"blanks and quotes around values",
                  "[PS]\n  Page1 =  RADIO  \nText=\"HELLO\"\nPage2='  FM  '\n",
                  [](TForm1 &f) {
                      // Blanks around a bare value are dropped. A pair of quotes, double or
                      // single, is taken off, and what stands between them is kept with its
                      // blanks, as Page2 shows.
                      EXPECT_EQ(f.Edit_PS_Page[0]->text(), "RADIO");
                      EXPECT_EQ(f.Edit_Scrolling_PS->text(), "HELLO");
                      EXPECT_EQ(f.Edit_PS_Page[1]->text(), "  FM  ");
                  }},
        LoadCase {"sections and keys in any case", "[ps]\ntext=HELLO\n",
                  [](TForm1 &f) { EXPECT_EQ(f.Edit_Scrolling_PS->text(), "HELLO"); }},
        LoadCase {"long texts are not cut by the typing limits",
                  "[PS]\nText=" + QByteArray(80, 'S') + "\nPage1=ABCDEFGHIJKL\n[PI]\nText=123456\n",
                  [](TForm1 &f) {
                      // The limits hold for typing, not for loading: 80 characters of scrolling
                      // text, 12 on a page and 6 in the PI edit all arrive whole.
                      EXPECT_EQ(f.Edit_Scrolling_PS->text(), QString(80, 'S'));
                      EXPECT_EQ(f.Edit_PS_Page[0]->text(), "ABCDEFGHIJKL");
                      EXPECT_EQ(f.Edit_PI->text(), "123456");
                  }},
        LoadCase {"a stored rolling tick cuts the scrolling text",
                  "[Device]\nType=KOLTAR1 (16f628a)\n[PS]\nText=" + QByteArray(30, 'R') +
                      "\nRollingMode=1\n",
                  [](TForm1 &f) {
                      // Here a limit does apply to a loaded text: with the first model chosen and
                      // rolling ticked, the 30 characters are cut to 24.
                      EXPECT_TRUE(f.CheckBox_PS_Rolling->isChecked());
                      EXPECT_EQ(f.Edit_Scrolling_PS->text(), QString(24, 'R'));
                  }},
        LoadCase {"AF lists by their text", "[AF]\nNumber=2\nLocal=98\nAF1=99.1\nAF2=N/A\n",
                  [](TForm1 &f) {
                      // Entries are found by their text: "98" is index 105, "99.1" is 116 and
                      // "N/A" is 205. AF3 has no key in the file and so gets no selection.
                      EXPECT_EQ(f.ComboBox_AF_Nb->currentIndex(), 2);
                      EXPECT_EQ(f.ComboBox_AF_Local->currentIndex(), 105);
                      EXPECT_EQ(f.ComboBox_AF[0]->currentIndex(), 116);
                      EXPECT_EQ(f.ComboBox_AF[1]->currentIndex(), 205);
                      EXPECT_EQ(f.ComboBox_AF[2]->currentIndex(), -1);
                      // Number=2 enables the first two lists and leaves the third disabled.
                      EXPECT_TRUE(f.ComboBox_AF[1]->isEnabled());
                      EXPECT_FALSE(f.ComboBox_AF[2]->isEnabled());
                  }}));

TEST(LoadBooleans, NumbersAndWordsTickOrNot)
{
    struct Case {
        QByteArray stored;
        bool ticked;
    };
    // Numbers count as ticked unless their value is zero, so -1 and 2.5 tick and 0.0 does not. The
    // words true and false are taken in any case.
    const Case cases[] = {{"1", true}, {"0", false}, {"-1", true}, {"2.5", true},
                          {"true", true}, {"FALSE", false}, {"0.0", false}, {"True", true}};
    for (const Case &c : cases) {
        WindowUnderTest window({.settingsFile = "[TI]\nEnable=" + c.stored + "\n"});
        EXPECT_EQ(window->CheckBox_TI->isChecked(), c.ticked) << c.stored.constData();
        EXPECT_TRUE(window.boxes.texts.isEmpty());
    }
}

TEST(LoadBooleans, AnythingElseStopsTheLoadThereWithTheExactMessage)
{
    // An empty value is an error too, not a silent "unticked"; its message then shows an empty
    // pair of quotes.
    for (const QByteArray &bad : {QByteArray("yes"), QByteArray("")}) {
        WindowUnderTest window(
            {.settingsFile = "[RT]\nText=above\n[TP]\nEnable=" + bad + "\n[PI]\nText=below\n"});
        ASSERT_EQ(window.boxes.texts, QStringList {"\"" + QString(bad) + "\" is not a valid boolean."});
        EXPECT_EQ(window->Edit_RT->text(), "above") << "rows above the bad one are applied";
        // F000 is the text the PI edit starts with, so finding it proves that the stored "below"
        // was not applied.
        EXPECT_EQ(window->Edit_PI->text(), "F000") << "rows below it are not";
    }
}

struct StoppedLoadCase {
    const char *name;
    QByteArray file;
    std::function<QStringList()> listSerialPorts; // the default lists no port
    // The exact text of the first box. The question asked on closing repeats it, so both checks
    // are built from this one field.
    QString reason;
};

void PrintTo(const StoppedLoadCase &c, std::ostream *os) { *os << c.name; }

class SaveAfterStoppedLoad : public ::testing::TestWithParam<StoppedLoadCase> {
protected:
    // Starts the window, reports the failure, and lets the operator change a text after it.
    std::unique_ptr<WindowUnderTest> start()
    {
        // Held by pointer so that each test can take over a window this helper has already started
        // and changed.
        auto window = std::make_unique<WindowUnderTest>(
            WindowSetup {.listSerialPorts = GetParam().listSerialPorts, .settingsFile = GetParam().file});
        // EXPECT rather than ASSERT: the ASSERT macros return without a value and so do not
        // compile in a function that returns one.
        EXPECT_EQ(window->boxes.texts, QStringList {GetParam().reason});
        // Gives the window a content that differs from the stored file, so the tests can tell a
        // kept file from one that was saved over.
        window->form().Edit_RT->setText("changed after the error");
        return window;
    }
    // The wording is compared in full, and the path differs from window to window, so the text is
    // put together from the window under test.
    QString question(const WindowUnderTest &window) const
    {
        return "The settings were not loaded to the end from \"" + window.settingsPath() + "\": " +
               GetParam().reason +
               "\n\nKeep the stored file as it is (what was changed in this run is lost), or save over it "
               "and keep the stored file as \"" + window.settingsPath() + ".bak\"?";
    }
};

TEST_P(SaveAfterStoppedLoad, AsksOnceAndKeepsTheStoredFileByDefault)
{
    const auto window = start();
    EXPECT_TRUE(window->close());
    // The comparison of the whole list shows that there was one report at the start and one
    // question at the end, with nothing after it.
    EXPECT_EQ(window->boxes.texts, QStringList({GetParam().reason, question(*window)}));
    EXPECT_EQ(window->storedSettings(), GetParam().file);
    EXPECT_FALSE(QFile::exists(window->settingsPath() + ".bak"));
}

TEST_P(SaveAfterStoppedLoad, SavesOverItKeepingTheOldFileAsBak)
{
    const auto window = start();
    // Has to be set before close(), which asks the question and takes the answer before it
    // returns.
    window->boxes.answerNextKeepOrOverwrite(TForm1::StoredFileChoice::Overwrite);
    EXPECT_TRUE(window->close());
    EXPECT_EQ(window->boxes.texts.size(), 2);
    QFile backup(window->settingsPath() + ".bak");
    ASSERT_TRUE(backup.open(QIODevice::ReadOnly));
    // The backup must hold the stored bytes unchanged, bad value and mixed line ends included.
    EXPECT_EQ(backup.readAll(), GetParam().file);
    const QByteArray saved = window->storedSettings();
    // Saving over the file still builds on its lines, so the operator's own comment stays at the
    // top. The unreadable TA value, on the other hand, is replaced by the state of the box, which
    // the stopped load left unticked.
    EXPECT_TRUE(saved.startsWith("; mine\r\n")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("[RT]\r\nText=changed after the error\r\n")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("[TA]\r\nEnable=False\r\n")) << saved.toStdString();
}

// A request to end from outside (a stop signal) has nobody to answer the question: the stored
// file stays, and what the window holds goes beside it, whether the request comes before the
// question or while it is open (the answer a box cut short returns is no answer).
TEST_P(SaveAfterStoppedLoad, ARequestToEndKeepsTheStoredFileAndSavesTheWindowBesideIt)
{
    for (const bool whileAsked : {false, true}) {
        SCOPED_TRACE(whileAsked ? "while the question is open" : "before the question");
        const auto window = start();
        if (whileAsked) {
            // The request arrives while the question is open. The Overwrite set on the next line
            // is what the box then returns, and it must be ignored: the stored file stays and no
            // .bak appears.
            window->boxes.whileNextIsOpen([&] { window->form().closeOnRequest("SIGTERM"); });
            window->boxes.answerNextKeepOrOverwrite(TForm1::StoredFileChoice::Overwrite);
            EXPECT_TRUE(window->close());
        } else {
            window->form().closeOnRequest("SIGTERM");
        }
        // Two boxes when the question was already open, the load report and the question; one when
        // the request came first, because nothing is asked any more.
        EXPECT_EQ(window->boxes.texts.size(), whileAsked ? 2 : 1) << window->boxes.texts.join('|').toStdString();
        EXPECT_TRUE(window->form().closedCleanly());
        EXPECT_EQ(window->storedSettings(), GetParam().file);
        EXPECT_FALSE(QFile::exists(window->settingsPath() + ".bak"));
        // The window's content goes to a file with ".unsaved" added to its name. It is built like
        // a normal save, with the stored comment at its top.
        QFile beside(window->settingsPath() + ".unsaved");
        ASSERT_TRUE(beside.open(QIODevice::ReadOnly));
        const QByteArray saved = beside.readAll();
        EXPECT_TRUE(saved.startsWith("; mine\r\n")) << saved.toStdString();
        EXPECT_TRUE(saved.contains("[RT]\r\nText=changed after the error\r\n")) << saved.toStdString();
    }
}

// The bad tick lies between two good sections, so the load stops half way. The comment on the
// first line is the mark by which the tests see that a save started from the stored lines.
const QByteArray fileWithABadTick = "; mine\r\n[RT]\nText=keep me\n[TA]\nEnable=maybe\n[PI]\nText=C0DE\n";

// The second row uses the same file, but there the port listing throws, and the reason is the
// listing's error, not the bad tick: the load stops before it gets that far. The lambda names the
// cases case0 and case1, since GoogleTest takes no blanks in such names.
INSTANTIATE_TEST_SUITE_P(
    Settings, SaveAfterStoppedLoad,
    ::testing::Values(StoppedLoadCase {"a bad tick", fileWithABadTick, {}, "\"maybe\" is not a valid boolean."},
                      StoppedLoadCase {"the port listing failed",
                                       fileWithABadTick,
                                       []() -> QStringList { throw std::runtime_error("erreur d'ouverture"); },
                                       "erreur d'ouverture"}),
    [](const auto &info) { return "case" + std::to_string(info.index); });

// The load stops here as well, but there is no stored file that a save could damage, so closing
// writes the settings without a question.
TEST(SaveAfterStoppedLoad, WithoutAStoredFileSavesWithoutAsking)
{
    WindowUnderTest window(
        {.listSerialPorts = []() -> QStringList { throw std::runtime_error("erreur d'ouverture"); }});
    window->Edit_RT->setText("typed");
    EXPECT_TRUE(window.close());
    EXPECT_EQ(window.boxes.texts, QStringList {"erreur d'ouverture"});
    EXPECT_TRUE(window.storedSettings().contains("[RT]\r\nText=typed\r\n"));
}

// The real question box: Enter and Escape keep the stored file, only the other button saves.
TEST(SaveAfterStoppedLoad, RealQuestionKeepsOnEnterAndEscape)
{
    // Each row answers the real box in one way and says whether the stored file may change as a
    // result.
    struct Case {
        const char *name;
        ModalBoxes::Answer answer;
        bool overwrites;
    };
    const Case cases[] = {
        {"Enter", ModalBoxes::pressEnter, false},
        {"Escape", ModalBoxes::pressEscape, false},
        {"Save over it",
         [](QMessageBox *box) {
             // The button carries its own wording, so it is looked up by its text among the
             // buttons of the box.
             for (QAbstractButton *button : box->buttons()) {
                 if (button->text() == "Save over it")
                     button->click();
             }
         },
         true},
    };
    for (const Case &c : cases) {
        // Must exist before the window, because the report of the bad tick opens while the window
        // is being constructed; that report is the one text counted below.
        ModalBoxes boxes;
        WindowUnderTest window({.settingsFile = fileWithABadTick, .realBoxes = true});
        ASSERT_EQ(boxes.texts.size(), 1) << c.name;
        QStringList buttons;
        // Reads the buttons while the question is open, before the answer set below closes it.
        // They are sorted because their order in a box depends on the platform's style.
        boxes.whileNextIsOpen([&](QMessageBox *box) {
            for (QAbstractButton *button : box->buttons())
                buttons << button->text();
            buttons.sort();
        });
        boxes.answerNextWith(c.answer);
        window->Edit_RT->setText("changed");
        EXPECT_TRUE(window.close()) << c.name;
        ASSERT_EQ(boxes.texts.size(), 2) << c.name;
        EXPECT_TRUE(boxes.texts[1].contains(window.settingsPath())) << c.name;
        EXPECT_TRUE(boxes.texts[1].contains("\"maybe\" is not a valid boolean.")) << c.name;
        EXPECT_EQ(buttons, QStringList({"Keep stored file", "Save over it"})) << c.name;
        // The file may differ from the stored one, and a backup may exist, just in the row that
        // presses the overwriting button.
        EXPECT_EQ(window.storedSettings() != fileWithABadTick, c.overwrites) << c.name;
        EXPECT_EQ(QFile::exists(window.settingsPath() + ".bak"), c.overwrites) << c.name;
    }
}

// A file too large to be a settings file is reported as unreadable and stays as it is, even
// when the operator asks to save over it.
TEST(SaveAfterStoppedLoad, AFileOverOneMebibyteIsReportedAndKept)
{
    // A valid setting followed by a comment of blanks. The blanks alone reach the limit and the 20
    // characters before them take the file over it, so size is the single reason to refuse it.
    const QByteArray large = "[RT]\r\nText=stored\r\n;" + QByteArray(maxSettingsFileBytes, ' ');
    WindowUnderTest window({.settingsFile = large});
    const QString reason =
        "Cannot read \"" + window.settingsPath() + "\": larger than the 1 MiB a settings file may hold";
    ASSERT_EQ(window.boxes.texts, QStringList {reason});
    // The file is refused as a whole: even the valid line at its start is not applied.
    EXPECT_NE(window->Edit_RT->text(), "stored");

    window->Edit_RT->setText("changed");
    window.boxes.answerNextKeepOrOverwrite(TForm1::StoredFileChoice::Overwrite);
    // A save starts from the stored lines, and these cannot be read, so the close is refused and
    // the window stays open. The three boxes are the report at the start, the question, and the
    // same report again.
    EXPECT_FALSE(window.close()) << "the stored file cannot be read, so nothing is saved over it";
    ASSERT_EQ(window.boxes.texts.size(), 3);
    EXPECT_EQ(window.boxes.texts[2], reason);
    // The Overwrite answer was used up by the first close; this one gets the default, keeps the
    // file and so can end.
    EXPECT_TRUE(window.close()) << "kept, the default answer";
    EXPECT_EQ(window.storedSettings(), large);
    EXPECT_FALSE(QFile::exists(window.settingsPath() + ".bak"));
}

// A close asked for from outside that cannot save shows no error report, which nobody would
// answer: the window closes, and the failure is the program's to tell.
TEST(SaveOnRequest, ASaveThatFailsShowsNoReportAndStillCloses)
{
    WindowUnderTest window({.settingsFile = "[RT]\r\nText=stored\r\n"});
    // Without write permission the save fails, while the load above it has already succeeded, so
    // no question about a stopped load comes into play.
    QFile::setPermissions(window.settingsPath(), QFile::ReadOwner);
    window->Edit_RT->setText("changed");
    window->closeOnRequest("SIGHUP");
    EXPECT_TRUE(window.boxes.texts.isEmpty()) << window.boxes.texts.join('|').toStdString();
    // With no box to show the failure, this flag is the way the rest of the program can learn that
    // the settings were not saved.
    EXPECT_FALSE(window->closedCleanly());
    EXPECT_EQ(window.storedSettings(), "[RT]\r\nText=stored\r\n");
}

TEST(StoppedLoad, LeavesTheOptionsAsTheFailureLeftThem)
{
    // The order matters: model, text and rolling tick come before the bad TA value and are loaded,
    // while the AF number comes after it and is not.
    const QByteArray file = "[Device]\nType=KOLTAR1 (16f628a)\n[PS]\nText=" + QByteArray(30, 'R') +
                            "\nRollingMode=1\n[TA]\nEnable=maybe\n[AF]\nNumber=2\n";
    WindowUnderTest window({.settingsFile = file});
    TForm1 &f = window.form();
    ASSERT_EQ(window.boxes.texts.size(), 1);
    EXPECT_EQ(f.ComboBox_Device->currentIndex(), 0);
    EXPECT_TRUE(f.CheckBox_PS_Rolling->isChecked());
    // The first model's options are not applied: neither in part, while the lists filled
    // or the load ran, nor at the end.
    EXPECT_EQ(f.Edit_Scrolling_PS->text(), QString(30, 'R')) << "not cut to the rolling limit";
    // The first model normally has pages 7 to 10 and the AF controls disabled. After a stopped
    // load they stay enabled even though that model is selected.
    for (std::size_t page = 6; page < 10; ++page)
        EXPECT_TRUE(f.Edit_PS_Page[page]->isEnabled()) << page;
    EXPECT_TRUE(f.ComboBox_AF_Nb->isEnabled());
    EXPECT_TRUE(f.Button_Send_AF->isEnabled());
    // Number=2 lies beyond the bad tick, so the list keeps the first entry it was given at the
    // start.
    EXPECT_EQ(f.ComboBox_AF_Nb->currentIndex(), 0);

    // The operator's own changes apply the options again.
    f.ComboBox_Device->setCurrentIndex(1);
    f.ComboBox_Device->setCurrentIndex(0);
    EXPECT_EQ(f.Edit_Scrolling_PS->text(), QString(24, 'R'));
    EXPECT_FALSE(f.Edit_PS_Page[6]->isEnabled());
    EXPECT_FALSE(f.ComboBox_AF_Nb->isEnabled());
}

TEST(Save, KeepsCommentsAndUnknownSectionsInPlaceAndRemovesEmptiedKeys)
{
    const QByteArray file = "; station settings, edited by hand\r\n"
                            "[Station]\r\n"
                            "Name=Radio Test\r\n"
                            "[RT]\r\n"
                            "; keep this comment\r\n"
                            "Text=old text\r\n"
                            "Unknown=kept\r\n"
                            "[PS]\r\n"
                            "Page3=XYZ\r\n";
    // One key is changed and one emptied; everything else the file holds must come through the
    // save, including a section and a key the program does not know.
    WindowUnderTest window({.settingsFile = file});
    window->Edit_RT->setText("new text");
    window->Edit_PS_Page[2]->setText("");
    ASSERT_TRUE(window.close());
    const QByteArray saved = window.storedSettings();
    // The stored order is kept and a blank line is put between sections. Mode was not in the file
    // and is placed at the head of [PS], ahead of the other keys.
    EXPECT_TRUE(saved.startsWith("; station settings, edited by hand\r\n"
                                 "[Station]\r\n"
                                 "Name=Radio Test\r\n"
                                 "\r\n"
                                 "[RT]\r\n"
                                 "; keep this comment\r\n"
                                 "Text=new text\r\n"
                                 "Unknown=kept\r\n"
                                 "\r\n"
                                 "[PS]\r\n"
                                 "Mode=Scrolling PS\r\n"))
        << saved.toStdString();
    // An emptied text removes its key instead of leaving "Page3=" behind.
    EXPECT_FALSE(saved.contains("Page3"));
    EXPECT_FALSE(saved.contains("=\r\n")) << "no key with an empty value";
}

TEST(Save, TextNotChangedKeepsItsStoredBytes)
{
    // The byte e9 followed by a blank is not valid UTF-8, so the text is read as Latin-1. Saving
    // it afresh in UTF-8 would turn it into c3 a9; an unchanged value must keep its single byte.
    const QByteArray file = "[RT]\r\nText=Caf\xe9 Latin-1\r\n";
    WindowUnderTest window({.settingsFile = file});
    ASSERT_TRUE(window.close());
    EXPECT_TRUE(window.storedSettings().contains("Text=Caf\xe9 Latin-1\r\n"));
}

TEST(Save, OldSpellingOfEntry15IsWrittenBackUnlessTheOperatorChoseAnew)
{
    struct Case {
        QByteArray stored;
        int chosen; // -1: the selection is left as loaded
        QByteArray written;
    };
    // The old spelling is kept when the selection is untouched, so that merely opening and closing
    // does not alter the file. Any new choice writes the list's own text, and for entry 15 that is
    // the present spelling.
    const Case cases[] = {
        {"ther Music", -1, "[PT]\r\nValue=ther Music\r\n"},
        {"ther Music", 11, "[PT]\r\nValue=Rock Music\r\n"},
        {"Rock Music", 15, "[PT]\r\nValue=Other Music\r\n"},
    };
    for (const Case &c : cases) {
        WindowUnderTest window({.settingsFile = "[PT]\r\nValue=" + c.stored + "\r\n"});
        if (c.chosen >= 0)
            window->ComboBox_PI->setCurrentIndex(c.chosen);
        ASSERT_TRUE(window.close());
        EXPECT_TRUE(window.storedSettings().startsWith(c.written)) << window.storedSettings().toStdString();
    }
}

TEST(Save, ReadOnlyFileShowsTheErrorKeepsTheWindowOpenAndTriesAgain)
{
    const QByteArray file = "[RT]\r\nText=stored\r\n";
    WindowUnderTest window({.settingsFile = file});
    const QByteArray path = window.settingsPath().toLocal8Bit();
    ASSERT_EQ(::chmod(path.constData(), 0444), 0);
    window->Edit_RT->setText("changed");
    // An ordinary close that cannot save is refused, so the changes are still in the window and
    // can be saved later.
    EXPECT_FALSE(window.close());
    ASSERT_EQ(window.boxes.texts.size(), 1);
    EXPECT_TRUE(window.boxes.texts[0].contains("koltar.ini")) << window.boxes.texts[0].toStdString();
    EXPECT_TRUE(window->isVisible());
    // The refused close must leave the serial side at rest as well, ready for further sends.
    EXPECT_TRUE(window->SdpoSerial1.isIdle());
    EXPECT_EQ(window.storedSettings(), file);

    // With the permission given back, the same window closes and writes the change, which shows
    // that the failed attempt lost nothing.
    ASSERT_EQ(::chmod(path.constData(), 0644), 0);
    EXPECT_TRUE(window.close());
    EXPECT_TRUE(window.storedSettings().contains("Text=changed\r\n"));
}

TEST(Load, UnreadableFileIsReportedAndNothingIsLoaded)
{
    // A directory where the file should be cannot be read.
    QTemporaryDir dir;
    const QString path = dir.filePath("koltar.ini");
    ASSERT_TRUE(QDir().mkdir(path));
    // Has to be in place before the form is created, since FormCreate() opens a real box and waits
    // for its answer.
    ModalBoxes boxes;
    // The form is built directly here, without the window fixture, because its settings path has
    // to be a directory. The port listing is replaced too, so the machine's own ports play no
    // part.
    TForm1::Environment environment = TForm1::defaultEnvironment();
    environment.settingsPath = path;
    environment.listSerialPorts = [] { return QStringList(); };
    TForm1 form(environment);
    // Creation goes on after the report: the default button continues with the starting values
    // instead of ending the program.
    EXPECT_TRUE(form.FormCreate()) << "Enter answers \"Go on\"";
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(boxes.texts[0].contains("koltar.ini"));
    // Lists filled and first entries selected, example texts still there.
    EXPECT_EQ(form.ComboBox_Device->currentIndex(), 0);
    EXPECT_EQ(form.Edit_RT->text(), "This is an example of radiotext");
}

TEST(StartUp, StoredFlagsAreSentInOrderBeforeTheWindowIsShown)
{
    PseudoTerminal pty;
    // TA and MS are stored as ticked, one as a word and one as a number, and TP as unticked. The
    // boxes start unticked, so loading TP changes nothing and sends nothing.
    const QByteArray file = "[Serial]\r\nPort=" + pty.slavePath().toUtf8() +
                            "\r\n[TA]\r\nEnable=True\r\n[TP]\r\nEnable=False\r\n[MS]\r\nEnable=1\r\n";
    QTemporaryDir dir;
    QFile stored(dir.filePath("koltar.ini"));
    ASSERT_TRUE(stored.open(QIODevice::WriteOnly));
    stored.write(file);
    // Closing writes out what is still buffered; the form reads the file by its path and would
    // otherwise find it empty or short.
    stored.close();
    TForm1::Environment environment = TForm1::defaultEnvironment();
    environment.settingsPath = stored.fileName();
    environment.listSerialPorts = [&] { return QStringList {pty.slavePath()}; };
    TForm1 form(environment);
    ASSERT_TRUE(form.FormCreate());
    // Just FormCreate() has run, so the stored flags are sent by the load itself and do not depend
    // on the window being shown.
    EXPECT_FALSE(form.isVisible());
    // Eight bytes are the two commands of four bytes each, TA1 and MS1 with their carriage
    // returns.
    EXPECT_TRUE(pty.waitUntil([](const QByteArray &all) { return all.size() >= 8; }));
    EXPECT_EQ(pty.received(), QByteArray("TA1\rMS1\r"));
}

TEST(StartUp, StoredFlagsOnAPortThatFailsWarnOnceEach)
{
    WindowUnderTest window({.ports = {"/dev/no-such-port"},
                            .settingsFile = "[Serial]\nPort=/dev/no-such-port\n[TA]\nEnable=1\n"
                                            "[MS]\nEnable=1\n"});
    // The cycles run after the load has handed them over, so the warnings are complete only when
    // the queue is empty.
    ASSERT_TRUE(window.waitForSends());
    // Each flag has a cycle of its own and so a warning of its own; the rule that holds back a
    // second box for clock ticks does not join these two.
    EXPECT_EQ(window.boxes.texts, QStringList({"Can't open specified port! /dev/no-such-port",
                                               "Can't open specified port! /dev/no-such-port"}));
}

} // namespace
