// The window adapts to the encoder model, the rolling mode and the AF count.

#include "app/typing_limited_edit.h"
#include "support/window_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace koltar;

namespace {

// Checks how the window's controls follow three inputs: the encoder model, the rolling tick and
// the AF count. A parameterised table sets the three through their widgets, so that the change
// handlers do the work, then compares enabled states, caption and typing limit, and calls
// UpdateOptions() to show that a repeat changes nothing. The remaining tests follow the scrolling
// PS text: rolling mode cuts it for good, by bytes, while the typing limit alone never shortens
// it.
struct OptionsCase {
    int model;
    bool rolling;
    // An index into the AF count list, equal to the count because the entries run from "0" to "6";
    // -1 means nothing is selected.
    int afCount;
    // Model 0 gives 32, or 24 when rolling. Model 1 and no model (-1) both give 64, or 56 when
    // rolling.
    int limit;
    const char *caption;
    bool pages7to10;
    bool afCountAndButton;
    int afFieldsEnabled; // local and AF 1..n, or 0 for none
};

// GoogleTest finds this by argument-dependent lookup and uses it to describe a failing row;
// without it the struct would be printed as raw bytes.
void PrintTo(const OptionsCase &c, std::ostream *os)
{
    *os << "model " << c.model << (c.rolling ? " rolling" : "") << " AF count " << c.afCount;
}

class Options : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(Options, EnableTheControlsThatApply)
{
    const OptionsCase &c = GetParam();
    WindowUnderTest window;
    TForm1 &f = window.form();
    // An empty text leaves the rolling cut nothing to do, so the table checks the controls alone.
    f.Edit_Scrolling_PS->setText("");
    f.ComboBox_Device->setCurrentIndex(c.model);
    f.CheckBox_PS_Rolling->setChecked(c.rolling);
    f.ComboBox_AF_Nb->setCurrentIndex(c.afCount);
    // The first pass sees what the change signals produced, the second what a direct call leaves.
    // Qt emits no signal for a value that is already set, so with model -1 the device setter
    // triggers nothing and the state comes from the window's creation and the other setters.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "after the change handlers" : "after running it again");
        if (run == 1)
            f.UpdateOptions();
        EXPECT_EQ(f.Edit_Scrolling_PS->typingLimit(), c.limit);
        EXPECT_EQ(f.CheckBox_PS_Rolling->text(), c.caption);
        // Pages 1 to 6 (index 0 to 5) are enabled in every row; only the last four depend on the
        // model.
        for (int page = 0; page < 10; ++page)
            EXPECT_EQ(f.Edit_PS_Page[page]->isEnabled(), page < 6 || c.pages7to10) << page + 1;
        EXPECT_EQ(f.ComboBox_AF_Nb->isEnabled(), c.afCountAndButton);
        EXPECT_EQ(f.Label_AF_Nb->isEnabled(), c.afCountAndButton);
        EXPECT_EQ(f.Button_Send_AF->isEnabled(), c.afCountAndButton);
        EXPECT_EQ(f.ComboBox_AF_Local->isEnabled(), c.afFieldsEnabled > 0);
        EXPECT_EQ(f.Label_AF_Local->isEnabled(), c.afFieldsEnabled > 0);
        for (int i = 0; i < 6; ++i) {
            // With a count of 3, fields 0 to 2 are enabled and 3 to 5 are not.
            EXPECT_EQ(f.ComboBox_AF[i]->isEnabled(), i < c.afFieldsEnabled) << "AF " << i + 1;
            EXPECT_EQ(f.Label_AF[i]->isEnabled(), i < c.afFieldsEnabled) << "AF " << i + 1;
        }
        // Nothing else is touched.
        EXPECT_EQ(f.ComboBox_Device->currentIndex(), c.model);
        EXPECT_EQ(f.ComboBox_AF_Nb->currentIndex(), c.afCount);
        EXPECT_EQ(f.CheckBox_PS_Rolling->isChecked(), c.rolling);
    }
}

// The caption names the model's rolling limit whether or not the box is ticked, so both rows of
// model 0 expect this one.
constexpr const char *caption24 = "Rolling mode (limited to 24 chars)";
constexpr const char *caption56 = "Rolling mode (limited to 56 chars)";

// The first two rows select a count with model 0 and still expect every AF control disabled. With
// the other models a count of 0 and no count both close the frequency fields but leave the count
// list and the button open.
INSTANTIATE_TEST_SUITE_P(
    Table, Options,
    ::testing::Values(OptionsCase {0, false, 3, 32, caption24, false, false, 0},
                      OptionsCase {0, true, 6, 24, caption24, false, false, 0},
                      OptionsCase {1, false, 3, 64, caption56, true, true, 3},
                      OptionsCase {1, true, 0, 56, caption56, true, true, 0},
                      OptionsCase {1, false, 6, 64, caption56, true, true, 6},
                      OptionsCase {1, false, 1, 64, caption56, true, true, 1},
                      OptionsCase {1, false, -1, 64, caption56, true, true, 0},
                      OptionsCase {-1, false, 2, 64, caption56, true, true, 2},
                      OptionsCase {-1, true, -1, 56, caption56, true, true, 0}));

// One ASCII byte per character, and a shorter result is a prefix of a longer one: comparing with
// characters(24) shows that a text was cut at its end to 24 bytes.
QString characters(int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += QChar('A' + i % 26);
    return text;
}

TEST(RollingCut, CutsOnlyInRollingModeAndNeverBringsTextBack)
{
    WindowUnderTest window;
    TForm1 &f = window.form();
    f.ComboBox_Device->setCurrentIndex(0);
    f.Edit_Scrolling_PS->setText(characters(30));
    f.CheckBox_PS_Rolling->setChecked(true);
    EXPECT_EQ(f.Edit_Scrolling_PS->text(), characters(24));
    EXPECT_EQ(f.Edit_Scrolling_PS->typingLimit(), 24);
    // Unticking raises the limit back to 32, but the six characters already cut are gone.
    f.CheckBox_PS_Rolling->setChecked(false);
    EXPECT_EQ(f.Edit_Scrolling_PS->text(), characters(24));
    EXPECT_EQ(f.Edit_Scrolling_PS->typingLimit(), 32);
}

TEST(RollingCut, SwitchingModelKeepsLongTextUntilRollingIsTicked)
{
    WindowUnderTest window;
    TForm1 &f = window.form();
    f.ComboBox_Device->setCurrentIndex(1);
    f.Edit_Scrolling_PS->setText(characters(60));
    // The limit drops to 32 under a text of 60. Without rolling mode nothing is cut, so switching
    // to the wrong model by mistake loses no text.
    f.ComboBox_Device->setCurrentIndex(0);
    EXPECT_EQ(f.Edit_Scrolling_PS->text(), characters(60));
    EXPECT_EQ(f.Edit_Scrolling_PS->typingLimit(), 32);
    f.CheckBox_PS_Rolling->setChecked(true);
    EXPECT_EQ(f.Edit_Scrolling_PS->text(), characters(24));
}

TEST(RollingCut, FiftyFitInFiftySixThenTheFirstModelCutsTo24)
{
    WindowUnderTest window;
    TForm1 &f = window.form();
    f.ComboBox_Device->setCurrentIndex(1);
    f.CheckBox_PS_Rolling->setChecked(true);
    f.Edit_Scrolling_PS->setText(characters(50));
    f.UpdateOptions();
    EXPECT_EQ(f.Edit_Scrolling_PS->text(), characters(50));
    // Rolling is already ticked, so the model change alone lowers the cut from 56 to 24.
    f.ComboBox_Device->setCurrentIndex(0);
    EXPECT_EQ(f.Edit_Scrolling_PS->text(), characters(24));
}

TEST(RollingCut, CountsBytesButNeverSplitsACharacter)
{
    WindowUnderTest window;
    TForm1 &f = window.form();
    f.ComboBox_Device->setCurrentIndex(0);
    // 23 ASCII bytes then a two-byte character: byte 24 would split it.
    f.Edit_Scrolling_PS->setText(characters(23) + QStringLiteral("\u00e9\u00e9"));
    f.CheckBox_PS_Rolling->setChecked(true);
    EXPECT_EQ(f.Edit_Scrolling_PS->text(), characters(23));
    // 22 + 2 + 2 makes 26 bytes, and byte 24 ends exactly behind the first two-byte character, so
    // that one stays and only the second goes.
    f.Edit_Scrolling_PS->setText(characters(22) + QStringLiteral("\u00e9\u00e9"));
    f.UpdateOptions();
    EXPECT_EQ(f.Edit_Scrolling_PS->text(), characters(22) + QStringLiteral("\u00e9"));
}

TEST(TypingLimit, RestrictsTypingOnly)
{
    WindowUnderTest window;
    TForm1 &f = window.form();
    f.ComboBox_Device->setCurrentIndex(0);
    f.Edit_Scrolling_PS->setText(characters(40));
    EXPECT_EQ(f.Edit_Scrolling_PS->text(), characters(40)) << "text set from code stays whole";
    f.Edit_Scrolling_PS->setFocus();
    f.Edit_Scrolling_PS->end(false);
    QTest::keyClick(f.Edit_Scrolling_PS, Qt::Key_Backspace);
    EXPECT_EQ(f.Edit_Scrolling_PS->text(), characters(39)) << "the operator can delete";
    // 39 characters are still above the limit of 32, so the deletion opens no room for typing.
    QTest::keyClicks(f.Edit_Scrolling_PS, "XYZ");
    EXPECT_EQ(f.Edit_Scrolling_PS->text(), characters(39)) << "but not type beyond the limit";

    f.Edit_Scrolling_PS->clear();
    QTest::keyClicks(f.Edit_Scrolling_PS, characters(35));
    EXPECT_EQ(f.Edit_Scrolling_PS->text(), characters(32));

    // The PI edit has a limit of its own, 4, which none of the steps above set.
    f.Edit_PI->clear();
    QTest::keyClicks(f.Edit_PI, "12345");
    EXPECT_EQ(f.Edit_PI->text(), "1234");
}

} // namespace
