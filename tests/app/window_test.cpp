// The window as it is built and created: controls, fixed lists, start-up failures, close.

#include "app/send_line.h"
#include "app/typing_limited_edit.h"
#include "link/port_listing.h"
#include "support/window_fixture.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

using namespace koltar;

namespace {

// Where each control stands is the design's; what it must hold is in window_design_test.cpp.
TEST(Window, GroupsHaveTheirCaptionsAndTheWindowItsDesignedArea)
{
    WindowUnderTest window;
    TForm1 &f = window.form();
    EXPECT_EQ(f.windowTitle(), "Form1");
    // The designed 620 x 528 area, and the send line under it across the window.
    EXPECT_EQ(f.width(), 620);
    EXPECT_EQ(f.SendLine_Status->y(), 528);
    EXPECT_EQ(f.height(), 528 + f.SendLine_Status->height());
    EXPECT_GE(f.SendLine_Status->height(), f.SendLine_Status->fontMetrics().height());
    EXPECT_EQ(f.Button_Exit->text(), "Exit");
    const std::pair<QGroupBox *, const char *> groups[] = {
        {f.GroupBox_PS, "PS"},
        {f.GroupBox_RT, "RT"},
        {f.GroupBox_Program, "Program"},
        {f.GroupBox_Time, "Time"},
        {f.GroupBox_AF, "AF"},
        {f.GroupBox_Setup, "Setup"},
        {f.GroupBox_memory, "Memory functions - be careful"},
    };
    for (const auto &[group, caption] : groups) {
        EXPECT_EQ(group->title(), caption);
        EXPECT_EQ(group->parentWidget(), &f) << caption;
    }
    EXPECT_TRUE(f.Label_Titre->text().startsWith("KOLTAR control software"));
    EXPECT_TRUE(f.Label_Titre->font().bold());
    EXPECT_EQ(f.Panel_TI->size(), QSize(10, 10));
    EXPECT_EQ(f.ComboBox_AF_Nb->width(), 64);
    EXPECT_EQ(f.ComboBox_AF_Local->width(), 80);
    EXPECT_EQ(f.Button_Memory_Recall->width(), 100);
    EXPECT_LT(f.Button_Memory_Recall->x(), f.Button_Memory_Store->x());
}

// North American stations name their programme types as RBDS does; the codes stay, and the
// name stored is the one shown.
TEST(Window, ProgrammeTypesByTheirRbdsNamesWhenTheSettingsSaySo)
{
    WindowSetup setup;
    setup.settingsFile = "[Device]\r\nType=KOLTAR2 (16f88)\r\nProgrammeTypes=RBDS\r\n[PT]\r\nValue=Top 40\r\n";
    WindowUnderTest window(setup);
    TForm1 &f = window.form();
    const QStringList types = listEntries(f.ComboBox_PI);
    ASSERT_EQ(types.size(), 32);
    EXPECT_EQ(types[0], "None");
    EXPECT_EQ(types[9], "Top 40");
    EXPECT_EQ(types[31], "Emergency");
    EXPECT_EQ(f.ComboBox_PI->currentIndex(), 9);
}

TEST(Window, FixedListsInCodeOrder)
{
    WindowUnderTest window;
    TForm1 &f = window.form();
    const QStringList types = listEntries(f.ComboBox_PI);
    ASSERT_EQ(types.size(), 32);
    EXPECT_EQ(types[0], "none");
    EXPECT_EQ(types[15], "Other Music");
    EXPECT_EQ(types[18].toUtf8(), QByteArray("Children\xe2\x80\x99s programmes"));
    EXPECT_EQ(types[31], "Alarm");
    EXPECT_EQ(listEntries(f.ComboBox_PS_Speed),
              QStringList({"1 sec", "1.5 sec", "2 sec", "2.5 sec", "3 sec", "3.5 sec", "4 sec",
                           "4.5 sec", "5 sec"}));
    EXPECT_EQ(listEntries(f.ComboBox_DI), QStringList({"Mono", "Stereo", "Not Artificial Head",
                                                   "Artificial Head", "Compressed"}));
    EXPECT_EQ(listEntries(f.ComboBox_Device), QStringList({"KOLTAR1 (16f628a)", "KOLTAR2 (16f88)"}));
    EXPECT_EQ(listEntries(f.ComboBox_AF_Nb), QStringList({"0", "1", "2", "3", "4", "5", "6"}));
    QList<QComboBox *> frequencyLists {f.ComboBox_AF_Local};
    frequencyLists.append(QList<QComboBox *>(f.ComboBox_AF.begin(), f.ComboBox_AF.end()));
    for (QComboBox *list : frequencyLists) {
        const QStringList all = listEntries(list);
        ASSERT_EQ(all.size(), 206);
        EXPECT_EQ(all[0], "87.5");
        EXPECT_EQ(all[3], "87.8");
        EXPECT_EQ(all[5], "88");
        EXPECT_EQ(all[125], "100");
        EXPECT_EQ(all[204], "107.9");
        EXPECT_EQ(all[205], "N/A");
    }
}

TEST(Window, FirstStartWithoutSettingsFile)
{
    WindowUnderTest window;
    TForm1 &f = window.form();
    EXPECT_EQ(f.ComboBox_ComPort->currentText(), "select") << "no port found";
    EXPECT_EQ(f.ComboBox_Device->currentIndex(), -1);
    EXPECT_EQ(f.ComboBox_Device->currentText(), "");
    EXPECT_EQ(f.ComboBox_PS_Speed->currentText(), "1 sec");
    EXPECT_EQ(f.PageControl_PS->currentIndex(), 0);
    EXPECT_EQ(f.Edit_Scrolling_PS->text(), "");
    EXPECT_EQ(f.Edit_RT->text(), "");
    EXPECT_EQ(f.Edit_PI->text(), "");
    for (auto *page : f.Edit_PS_Page)
        EXPECT_EQ(page->text(), "");
    for (QComboBox *list : {f.ComboBox_DI, f.ComboBox_PI, f.ComboBox_AF_Nb, f.ComboBox_AF_Local}) {
        EXPECT_EQ(list->currentIndex(), -1);
        EXPECT_EQ(list->currentText(), "");
    }
    EXPECT_FALSE(f.CheckBox_TA->isChecked());
    EXPECT_EQ(f.CheckBox_PS_Rolling->text(), "Rolling mode (limited to 56 chars)");
    EXPECT_TRUE(f.Button_Send_AF->isEnabled());
    EXPECT_FALSE(f.ComboBox_AF_Local->isEnabled());
    EXPECT_TRUE(window.boxes.texts.isEmpty());
}

TEST(Window, PortsAreListedInOrderAndTheFirstIsSelectedBeforeTheLoad)
{
    const QStringList ports {"/dev/ttyUSB0", "/dev/ttyS0", "/dev/ttyS1"};
    WindowUnderTest window({.ports = ports, .settingsFile = "[Device]\r\nType=KOLTAR1 (16f628a)\r\n"});
    EXPECT_EQ(listEntries(window->ComboBox_ComPort), ports);
    // The settings file names no port, so the load clears the selection it found.
    EXPECT_EQ(window->ComboBox_ComPort->currentIndex(), -1);
    EXPECT_EQ(window->ComboBox_ComPort->currentText(), "");
}

// The machine's port listing, pointed at a sysfs tree of the test's own.
PortSources inTree(const QString &sysClassTty)
{
    return {sysClassTty, sysClassTty + "/no-by-id", sysClassTty + "/no-encoder/port"};
}

TEST(Window, ListsTheMachinesPortsFromTheSystem)
{
    QTemporaryDir sys;
    for (const char *name : {"ttyUSB0", "ttyS0", "tty1"}) {
        QDir(sys.path()).mkpath(name);
        if (QByteArray(name) != "tty1")
            QFile::link(sys.path(), sys.filePath(QString(name) + "/device"));
    }
    {
        WindowUnderTest window({.listSerialPorts = [&] { return ListSerialPorts(inTree(sys.path())); }});
        EXPECT_EQ(listEntries(window->ComboBox_ComPort), QStringList({"/dev/ttyUSB0", "/dev/ttyS0"}));
    }

    WindowUnderTest missing({.listSerialPorts = [&] { return ListSerialPorts(inTree(sys.filePath("none"))); }});
    EXPECT_EQ(missing.boxes.texts, QStringList {"erreur d'ouverture"});
}

TEST(Window, UnreadablePortListStopsTheCreationAfterTheReport)
{
    WindowUnderTest window({.listSerialPorts = []() -> QStringList {
                                throw PortListingError("erreur d'ouverture");
                            },
                            .settingsFile = "[RT]\r\nText=stored\r\n"});
    TForm1 &f = window.form();
    ASSERT_EQ(window.boxes.texts, QStringList {"erreur d'ouverture"});
    EXPECT_EQ(window.boxes.titles, QStringList {"Error"});
    // The window as its design has it: lists empty, example texts, nothing loaded.
    for (QComboBox *list : f.findChildren<QComboBox *>())
        EXPECT_EQ(list->count(), 0) << list->currentText().toStdString();
    EXPECT_EQ(f.ComboBox_ComPort->currentText(), "select");
    EXPECT_EQ(f.ComboBox_AF_Nb->currentText(), "ComboBox_AF_Nb");
    EXPECT_EQ(f.ComboBox_AF[5]->currentText(), "ComboBox_AF_6");
    EXPECT_EQ(f.Edit_Scrolling_PS->text(), "This is an example of PS scrolli");
    EXPECT_EQ(f.Edit_PS_Page[9]->text(), "Page 10");
    EXPECT_EQ(f.Edit_RT->text(), "This is an example of radiotext");
    EXPECT_EQ(f.Edit_PI->text(), "F000");
    EXPECT_EQ(f.CheckBox_PS_Rolling->text(), "Rolling mode (limited to 24 chars)");
    // Closing does not overwrite the stored settings with the design's texts.
    EXPECT_TRUE(window.close());
    EXPECT_EQ(window.storedSettings(), QByteArray("[RT]\r\nText=stored\r\n"));
}

TEST(Window, EndingTheProgramFromTheErrorReport)
{
    ModalBoxes endProgram([](QMessageBox *box) {
        for (QAbstractButton *button : box->buttons()) {
            if (button->text() == "End program")
                button->click();
        }
    });
    TForm1::Environment environment = TForm1::defaultEnvironment();
    environment.settingsPath = QStringLiteral("/nonexistent/koltar.ini");
    environment.listSerialPorts = []() -> QStringList { throw koltar::PortListingError("erreur d'ouverture"); };
    TForm1 form(environment);
    EXPECT_FALSE(form.FormCreate());
    EXPECT_EQ(endProgram.texts, QStringList {"erreur d'ouverture"});
}

TEST(Window, ExitAndTheCloseBoxBothSaveTheSettings)
{
    for (const bool byExitButton : {true, false}) {
        WindowUnderTest window;
        window->Edit_RT->setText("on air");
        if (byExitButton)
            QTest::mouseClick(window->Button_Exit, Qt::LeftButton);
        else
            EXPECT_TRUE(window.close());
        EXPECT_FALSE(window->isVisible());
        EXPECT_TRUE(window.storedSettings().contains("[RT]\r\nText=on air\r\n"));
        EXPECT_TRUE(window.boxes.texts.isEmpty()) << "closing the closed port shows nothing";
    }
}

TEST(Window, TypedListTextSelectsTheMatchingEntryAndNeverAddsOne)
{
    WindowUnderTest window;
    QComboBox *list = window->ComboBox_DI;
    list->lineEdit()->clear();
    QTest::keyClicks(list->lineEdit(), "stereo");
    EXPECT_EQ(list->currentIndex(), 1);
    EXPECT_EQ(list->currentText(), "stereo");
    QTest::keyClick(list->lineEdit(), Qt::Key_Backspace);
    EXPECT_EQ(list->currentIndex(), -1);
    QTest::keyClicks(list->lineEdit(), "o!");
    QTest::keyClick(list->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(list->count(), 5);
    EXPECT_EQ(list->currentIndex(), -1);
}

// A frequency selects its entry in either notation, typed or loaded: a settings file
// written under one locale loads under another.
TEST(Window, FrequencyInAnyNotationSelectsItsEntry)
{
    struct Case {
        QString text;
        int entry;
    };
    const Case cases[] = {
        {"99.1", 116}, {"99,1", 116}, {"98", 105},  {"98.0", 105}, {"98,0", 105},
        {"87.5", 0},   {"107,9", 204}, {"n/a", 205}, {"99.15", -1}, {"108", -1},
        {"abc", -1},   {"99.", -1},    {"", -1},   {"11111111111", -1},
    };
    WindowUnderTest window;
    window->ComboBox_AF_Nb->setCurrentIndex(6); // every AF list open for typing
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        QComboBox *list = window->ComboBox_AF[0];
        list->lineEdit()->clear();
        QTest::keyClicks(list->lineEdit(), c.text);
        EXPECT_EQ(list->currentIndex(), c.entry);
        EXPECT_EQ(list->currentText(), c.text) << "the typed text stays";

        WindowUnderTest loaded({.settingsFile = "[AF]\r\nLocal=" + c.text.toUtf8() + "\r\n"});
        EXPECT_EQ(loaded->ComboBox_AF_Local->currentIndex(), c.entry);
        EXPECT_EQ(loaded->ComboBox_AF_Local->currentText(), c.text);
    }
    // Other lists still match their texts only.
    QComboBox *count = window->ComboBox_AF_Nb;
    count->lineEdit()->clear();
    QTest::keyClicks(count->lineEdit(), "3.0");
    EXPECT_EQ(count->currentIndex(), -1);
}

} // namespace
