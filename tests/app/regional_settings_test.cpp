// Run with a German locale: the frequency lists take the system's decimal comma.

#include "support/window_fixture.h"

#include <QComboBox>
#include <QLocale>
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
