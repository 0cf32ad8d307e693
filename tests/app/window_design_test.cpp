// What the window's design must hold, whatever the places of its controls: each inside the
// window and its group, none over another or over a group's title, and an order a person
// reads: a label just before its field, a send button after what it sends, numbered fields
// in their numbers' order.

#include "app/typing_limited_edit.h"
#include "support/case_name.h"
#include "support/window_fixture.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTabBar>
#include <QTabWidget>
#include <functional>
#include <ostream>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

using namespace koltar;

namespace {

QString nameOf(const QWidget *widget)
{
    return widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                          : widget->objectName();
}

// On a tab page that is not shown: Qt places only the shown page.
bool onAHiddenPage(const QWidget *widget)
{
    for (const QWidget *at = widget; at->parentWidget(); at = at->parentWidget()) {
        if (const auto *pages = qobject_cast<const QStackedWidget *>(at->parentWidget());
            pages && pages->currentWidget() != at)
            return true;
    }
    return false;
}

bool isPartOfATabBar(const QWidget *widget)
{
    for (const QWidget *at = widget; at; at = at->parentWidget()) {
        if (qobject_cast<const QTabBar *>(at))
            return true;
    }
    return false;
}

// The design's own controls as they are now placed: not the parts Qt builds a list or a tab
// control from, not those on a page that is not shown.
QList<QWidget *> placedControls(QWidget &window)
{
    QList<QWidget *> controls;
    for (QWidget *widget : window.findChildren<QWidget *>()) {
        if (widget->isWindow() || widget->objectName().isEmpty() || widget->objectName().startsWith("qt_") ||
            isPartOfATabBar(widget) || isPartOfAList(widget) || onAHiddenPage(widget))
            continue;
        controls << widget;
    }
    return controls;
}

QRect inWindow(const QWidget *control, const QWidget &window)
{
    return {control->mapTo(&window, QPoint(0, 0)), control->size()};
}

// Where a group box draws its title, in the group's own coordinates.
QRect titleOf(const QGroupBox *group)
{
    QStyleOptionGroupBox option;
    option.initFrom(group);
    option.text = group->title();
    option.lineWidth = 1;
    option.textAlignment = Qt::Alignment(group->alignment());
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    return group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
}

// On one row: the middle of each lies within the other's height.
bool sameRow(const QRect &a, const QRect &b)
{
    const auto within = [](int y, const QRect &r) { return y >= r.top() && y <= r.bottom(); };
    return within(a.center().y(), b) || within(b.center().y(), a);
}

// Rows top to bottom, left to right within a row.
bool readsBefore(const QRect &a, const QRect &b)
{
    return sameRow(a, b) ? a.right() < b.left() : a.center().y() < b.center().y();
}

QStringList placeProblems(QWidget &window)
{
    QStringList problems;
    const QList<QWidget *> controls = placedControls(window);
    for (QWidget *control : controls) {
        QWidget *parent = control->parentWidget();
        if (!parent->rect().contains(control->geometry()))
            problems << nameOf(control) + " lies outside " + nameOf(parent);
        if (auto *group = qobject_cast<QGroupBox *>(parent); group && titleOf(group).intersects(control->geometry()))
            problems << nameOf(control) + " covers the title of " + nameOf(group);
    }
    for (qsizetype i = 0; i < controls.size(); ++i) {
        for (qsizetype j = i + 1; j < controls.size(); ++j) {
            if (controls[i]->parentWidget() == controls[j]->parentWidget() &&
                !qobject_cast<QStackedWidget *>(controls[i]->parentWidget()) &&
                controls[i]->geometry().intersects(controls[j]->geometry()))
                problems << nameOf(controls[i]) + " overlaps " + nameOf(controls[j]);
        }
    }
    return problems;
}

// A label stands just before its field: at its left on its row, or above it over the same
// columns, and nothing between them.
QStringList labelProblems(QWidget &window)
{
    QStringList problems;
    const QList<QWidget *> controls = placedControls(window);
    for (QWidget *control : controls) {
        auto *label = qobject_cast<QLabel *>(control);
        if (!label || !label->buddy() || !controls.contains(label->buddy()))
            continue;
        const QRect at = inWindow(label, window);
        const QRect field = inWindow(label->buddy(), window);
        const bool atItsLeft = sameRow(at, field) && at.right() < field.left();
        const bool above = at.bottom() < field.top() && at.left() <= field.right() && field.left() <= at.right();
        if (!atItsLeft && !above) {
            problems << nameOf(label) + " does not stand just before " + nameOf(label->buddy());
            continue;
        }
        for (QWidget *other : controls) {
            if (other != label && other != label->buddy() && !other->isAncestorOf(label) &&
                at.united(field).intersects(inWindow(other, window)))
                problems << nameOf(other) + " stands between " + nameOf(label) + " and " + nameOf(label->buddy());
        }
    }
    return problems;
}

// Pairs that must read in this order, each shown.
QStringList orderProblems(QWidget &window, const std::vector<std::pair<QWidget *, QWidget *>> &pairs)
{
    QStringList problems;
    const QList<QWidget *> controls = placedControls(window);
    for (const auto &[first, second] : pairs) {
        if (controls.contains(first) && controls.contains(second) &&
            !readsBefore(inWindow(first, window), inWindow(second, window)))
            problems << nameOf(first) + " reads after " + nameOf(second);
    }
    return problems;
}

std::vector<std::pair<QWidget *, QWidget *>> readingOrder(TForm1 &f)
{
    std::vector<std::pair<QWidget *, QWidget *>> pairs {
        // What each button sends, before it.
        {f.PageControl_PS, f.Button_Send_PS},
        {f.ComboBox_PS_Speed, f.Button_Send_PS},
        {f.Edit_RT, f.Button_Send_RT},
        {f.ComboBox_DI, f.Button_Send_DI},
        {f.ComboBox_PI, f.Button_Send_PT},
        {f.Edit_PI, f.Button_Send_PI},
        {f.ComboBox_AF_Nb, f.Button_Send_AF},
        {f.ComboBox_AF_Local, f.Button_Send_AF},
        // The memory's safe button first.
        {f.Button_Memory_Recall, f.Button_Memory_Store},
    };
    for (QComboBox *list : f.ComboBox_AF)
        pairs.emplace_back(list, f.Button_Send_AF);
    // Numbered fields in their numbers' order.
    for (std::size_t i = 1; i < std::size(f.Edit_PS_Page); ++i)
        pairs.emplace_back(f.Edit_PS_Page[i - 1], f.Edit_PS_Page[i]);
    for (std::size_t i = 1; i < std::size(f.ComboBox_AF); ++i)
        pairs.emplace_back(f.ComboBox_AF[i - 1], f.ComboBox_AF[i]);
    return pairs;
}

QStringList designProblems(TForm1 &f)
{
    return placeProblems(f) + labelProblems(f) + orderProblems(f, readingOrder(f));
}

TEST(WindowDesign, HoldsOnEachPsPage)
{
    WindowUnderTest window;
    TForm1 &f = window.form();
    for (int page = 0; page < f.PageControl_PS->count(); ++page) {
        SCOPED_TRACE(page);
        f.PageControl_PS->setCurrentIndex(page);
        EXPECT_EQ(designProblems(f), QStringList {});
    }
    // The checks look at every control of the design, the fields of either page among them.
    QStringList seen;
    for (int page = 0; page < f.PageControl_PS->count(); ++page) {
        f.PageControl_PS->setCurrentIndex(page);
        for (QWidget *control : placedControls(f))
            seen << control->objectName();
    }
    for (const char *name : {"GroupBox_PS", "Edit_Scrolling_PS", "Edit_PS_Page10", "Label_AF_6", "Button_Exit",
                             "OnAirLine_Status", "SendLine_Status", "Panel_TI", "Image_Logo"})
        EXPECT_TRUE(seen.contains(name)) << name;
}

// Each check finds the design broken in its own way: a check that cannot fail holds nothing.
struct Breakage {
    const char *name;
    int psPage;
    std::function<void(TForm1 &)> breakDesign;
    const char *problem;
};

void PrintTo(const Breakage &breakage, std::ostream *os) { *os << breakage.name; }

void swapPlaces(QWidget *a, QWidget *b)
{
    const QPoint at = a->pos();
    a->move(b->pos());
    b->move(at);
}

class WindowDesignBroken : public ::testing::TestWithParam<Breakage> {};

TEST_P(WindowDesignBroken, IsFound)
{
    WindowUnderTest window;
    TForm1 &f = window.form();
    f.PageControl_PS->setCurrentIndex(GetParam().psPage);
    ASSERT_EQ(designProblems(f), QStringList {}) << "before it was broken";
    GetParam().breakDesign(f);
    const QStringList problems = designProblems(f);
    EXPECT_TRUE(problems.contains(GetParam().problem)) << problems.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Ways, WindowDesignBroken,
    ::testing::Values(
        Breakage {"ButtonOntoItsField", 0, [](TForm1 &f) { f.Button_Send_RT->move(f.Edit_RT->pos()); },
                  "Edit_RT overlaps Button_Send_RT"},
        Breakage {"GroupOutOfTheWindow", 0, [](TForm1 &f) { f.GroupBox_Time->move(f.width() - 100, f.GroupBox_Time->y()); },
                  "GroupBox_Time lies outside Form1"},
        Breakage {"ButtonBelowTheWindow", 0, [](TForm1 &f) { f.Button_Exit->move(8, f.height() - 10); },
                  "Button_Exit lies outside Form1"},
        Breakage {"FieldOutOfItsGroup", 0, [](TForm1 &f) { f.Edit_PI->move(f.Edit_PI->x() + 100, f.Edit_PI->y()); },
                  "Edit_PI lies outside GroupBox_Program"},
        Breakage {"FieldOverTheTitle", 0, [](TForm1 &f) { f.Edit_RT->move(f.Edit_RT->x(), 0); },
                  "Edit_RT covers the title of GroupBox_RT"},
        Breakage {"LabelAndFieldSwapped", 0, [](TForm1 &f) { swapPlaces(f.Label_DI, f.ComboBox_DI); },
                  "Label_DI does not stand just before ComboBox_DI"},
        Breakage {"LabelAboveAnotherField", 0, [](TForm1 &f) { swapPlaces(f.Label_AF[0], f.Label_AF[1]); },
                  "Label_AF_1 does not stand just before ComboBox_AF_1"},
        Breakage {"ControlBetweenLabelAndField", 0,
                  [](TForm1 &f) {
                      f.Label_PI->move(f.Label_PI->x(), f.Label_PI->y() - 40);
                      f.Edit_PI->move(f.Edit_PI->x(), f.Edit_PI->y() - 40);
                  },
                  "CheckBox_TP stands between Label_PI and Edit_PI"},
        Breakage {"SendButtonBeforeItsField", 0, [](TForm1 &f) { swapPlaces(f.ComboBox_DI, f.Button_Send_DI); },
                  "ComboBox_DI reads after Button_Send_DI"},
        Breakage {"SendButtonAboveItsField", 0,
                  [](TForm1 &f) { f.Button_Send_RT->move(f.Button_Send_RT->x(), f.Edit_RT->y() - 30); },
                  "Edit_RT reads after Button_Send_RT"},
        Breakage {"PsPagesSwapped", 1, [](TForm1 &f) { swapPlaces(f.Edit_PS_Page[0], f.Edit_PS_Page[1]); },
                  "Edit_PS_Page1 reads after Edit_PS_Page2"},
        Breakage {"AfListsInTheWrongRow", 0, [](TForm1 &f) { swapPlaces(f.ComboBox_AF[2], f.ComboBox_AF[3]); },
                  "ComboBox_AF_3 reads after ComboBox_AF_4"},
        Breakage {"StoreBeforeRecall", 0, [](TForm1 &f) { swapPlaces(f.Button_Memory_Recall, f.Button_Memory_Store); },
                  "Button_Memory_Recall reads after Button_Memory_Store"}),
    caseName);

} // namespace
