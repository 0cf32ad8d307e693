// Run with a German locale: the frequency lists take the system's decimal comma.

#include "support/pseudo_terminal.h"
#include "support/window_fixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace koltar;

TEST(RegionalSettings, FrequencyListsUseTheDecimalCommaOfTheSystem)
{
    ASSERT_EQ(QLocale::system().decimalPoint(), ",") << "run this test with LC_ALL=de_DE.UTF-8";
    WindowUnderTest window;
    QComboBox *list = window->ComboBox_AF_Local;
    EXPECT_EQ(list->itemText(0), "87,5");
    EXPECT_EQ(list->itemText(5), "88");
    EXPECT_EQ(list->itemText(204), "107,9");
    EXPECT_EQ(list->itemText(205), "N/A");
    EXPECT_EQ(window->ComboBox_PS_Speed->itemText(1), "1.5 sec") << "the speeds always show a point";
}

// A settings file written where the decimal separator is a point loads and sends here.
TEST(RegionalSettings, FrequenciesWithADecimalPointSelectTheirEntries)
{
    ASSERT_EQ(QLocale::system().decimalPoint(), ",");
    PseudoTerminal pty;
    WindowUnderTest window({.settingsFile = "[Device]\r\nType=KOLTAR2 (16f88)\r\n"
                                            "[AF]\r\nNumber=2\r\nLocal=98.0\r\nAF1=99.1\r\nAF3=N/A\r\n"
                                            "AF4=N/A\r\nAF5=N/A\r\nAF6=N/A\r\n"});
    window.usePort(pty.slavePath());
    EXPECT_EQ(window->ComboBox_AF_Local->currentIndex(), 105);
    EXPECT_EQ(window->ComboBox_AF[0]->currentIndex(), 116);
    QComboBox *typed = window->ComboBox_AF[1];
    typed->lineEdit()->clear();
    QTest::keyClicks(typed->lineEdit(), "100.5");
    EXPECT_EQ(typed->currentIndex(), 130);
    QTest::mouseClick(window->Button_Send_AF, Qt::LeftButton);
    EXPECT_TRUE(pty.waitUntil([](const QByteArray &all) { return all.endsWith('\r'); }));
    EXPECT_EQ(pty.received(), QByteArray("AF227,105,116,130,205,205,205,205\r"));
}
