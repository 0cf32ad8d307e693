// What a screen reader, a script and the keyboard find in the window.

#include "app/typing_limited_edit.h"
#include "support/pseudo_terminal.h"
#include "support/recording_transport.h"
#include "support/window_fixture.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

using namespace koltar;
using namespace std::chrono_literals;

namespace {

TEST(Accessibility, EveryControlIsFoundByItsDesignName)
{
    WindowUnderTest window;
    TForm1 &f = window.form();
    EXPECT_EQ(f.objectName(), "Form1");
    const std::pair<QObject *, const char *> named[] = {
        {f.Edit_RT, "Edit_RT"},
        {f.ComboBox_ComPort, "ComboBox_ComPort"},
        {f.ComboBox_PI, "ComboBox_PI"},
        {f.GroupBox_memory, "GroupBox_memory"},
        {f.Edit_PS_Page[0], "Edit_PS_Page1"},
        {f.Edit_PS_Page[9], "Edit_PS_Page10"},
        {f.ComboBox_AF[5], "ComboBox_AF_6"},
        {f.Label_AF[0], "Label_AF_1"},
        {f.TabSheet_PagePS, "TabSheet_PagePS"},
        {f.Panel_TI, "Panel_TI"},
        {f.Timer1, "Timer1"},
        {f.Button_Memory_Store, "Button_Memory_Store"},
    };
    for (const auto &[control, name] : named)
        EXPECT_EQ(f.findChild<QObject *>(name), control) << name;

    // Every control of the design has a name of its own; the parts Qt builds a list or a
    // tab control from are not controls of the design.
    QStringList names;
    for (QWidget *widget : f.findChildren<QWidget *>()) {
        if (isPartOfAList(widget) || widget->objectName().startsWith("qt_") ||
            qobject_cast<QTabBar *>(widget))
            continue;
        EXPECT_FALSE(widget->objectName().isEmpty()) << widget->metaObject()->className();
        names << widget->objectName();
    }
    EXPECT_EQ(names.removeDuplicates(), 0) << names.join(' ').toStdString();
    EXPECT_GE(names.size(), 60);
}

// The inputs as a screen reader walks them; a list's own edit and entries speak for the list.
void collectInputs(QAccessibleInterface *node, QList<QAccessibleInterface *> &inputs)
{
    for (int i = 0; i < node->childCount(); ++i) {
        QAccessibleInterface *child = node->child(i);
        if (!child)
            continue;
        switch (child->role()) {
        case QAccessible::EditableText:
        case QAccessible::ComboBox:
        case QAccessible::CheckBox:
        case QAccessible::SpinBox:
            inputs << child;
            break;
        default:
            collectInputs(child, inputs);
        }
    }
}

// What an input is called. On Linux Qt names a list by its shown text and tells its
// label through a relation; elsewhere, and when the text is empty, its accessible name.
QString nameOf(QAccessibleInterface *input)
{
    if (input->role() == QAccessible::ComboBox)
        return static_cast<QWidget *>(input->object())->accessibleName();
    return input->text(QAccessible::Name);
}

TEST(Accessibility, EveryInputHasANameOfItsOwn)
{
    WindowUnderTest window;
    TForm1 &f = window.form();
    for (const int page : {0, 1}) {
        f.PageControl_PS->setCurrentIndex(page);
        QList<QAccessibleInterface *> inputs;
        collectInputs(QAccessible::queryAccessibleInterface(&f), inputs);
        EXPECT_GE(inputs.size(), page == 0 ? 20 : 28);
        QStringList names;
        for (QAccessibleInterface *input : inputs) {
            const QString name = nameOf(input);
            EXPECT_FALSE(name.isEmpty()) << input->object()->objectName().toStdString();
            names << name;
        }
        EXPECT_EQ(names.removeDuplicates(), 0) << names.join('|').toStdString();
    }

    const std::pair<QWidget *, QString> expected[] = {
        {f.Edit_Scrolling_PS, "PS text"},
        {f.Edit_PS_Page[0], "PS page 1"},
        {f.Edit_PS_Page[9], "PS page 10"},
        {f.ComboBox_PS_Speed, "PS speed"},
        {f.Edit_RT, "Radiotext"},
        {f.ComboBox_DI, "Decoder identification"},
        {f.ComboBox_PI, "Programme type"},
        {f.Edit_PI, "PI (hexa)"},
        {f.ComboBox_AF_Nb, "Number of AF"},
        {f.ComboBox_AF_Local, "Local frequency"},
        {f.ComboBox_AF[0], "AF 1"},
        {f.ComboBox_AF[5], "AF 6"},
        {f.ComboBox_ComPort, "Serial port"},
        {f.ComboBox_Device, "Encoder model"},
    };
    for (const auto &[widget, name] : expected)
        EXPECT_EQ(nameOf(QAccessible::queryAccessibleInterface(widget)), name);
}

TEST(Accessibility, LabelsAreTheLabelsOfTheirFields)
{
    WindowUnderTest window;
    TForm1 &f = window.form();
    const std::pair<QLabel *, QWidget *> labels[] = {
        {f.Label_Serial_Port, f.ComboBox_ComPort}, {f.Label_PI, f.Edit_PI},
        {f.Label_PT, f.ComboBox_PI},               {f.Label_DI, f.ComboBox_DI},
        {f.Label_PS_Speed, f.ComboBox_PS_Speed},   {f.Label_AF_Nb, f.ComboBox_AF_Nb},
        {f.Label_AF_Local, f.ComboBox_AF_Local},   {f.Label_AF[3], f.ComboBox_AF[3]},
    };
    for (const auto &[label, field] : labels) {
        SCOPED_TRACE(label->text().toStdString());
        EXPECT_EQ(label->buddy(), field);
        // The relation a screen reader reads the label from.
        QList<QObject *> labelledBy;
        for (const auto &[other, relation] :
             QAccessible::queryAccessibleInterface(field)->relations(QAccessible::Label))
            labelledBy << other->object();
        EXPECT_TRUE(labelledBy.contains(label));
    }
}

// Keys ---------------------------------------------------------------------------

struct KeyCase {
    const char *name;
    std::function<QWidget *(TForm1 &)> prepare; // returns the widget that gets the key
    Qt::Key key;
    QByteArray expected;
};

void PrintTo(const KeyCase &c, std::ostream *os) { *os << c.name; }

class KeyPresses : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyPresses, SendTheGroupsCommand)
{
    PseudoTerminal pty;
    WindowUnderTest window;
    window.usePort(pty.slavePath());
    QWidget *target = GetParam().prepare(window.form());
    target->setFocus();
    QTest::keyClick(target, GetParam().key);
    EXPECT_TRUE(pty.waitUntil([&](const QByteArray &all) { return all.size() >= GetParam().expected.size(); }, 3s));
    EXPECT_EQ(pty.received(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    ButtonsAndEdits, KeyPresses,
    ::testing::Values(
        KeyCase {"Return on Send RT", [](TForm1 &f) { f.Edit_RT->setText("A"); return f.Button_Send_RT; },
                 Qt::Key_Return, "RTA\r"},
        KeyCase {"Enter on Send PI", [](TForm1 &f) { f.Edit_PI->setText("F000"); return f.Button_Send_PI; },
                 Qt::Key_Enter, "PI240,0\r"},
        KeyCase {"Return on Recall Memory", [](TForm1 &f) { return f.Button_Memory_Recall; },
                 Qt::Key_Return, "RM\r"},
        KeyCase {"Space on Send DI still",
                 [](TForm1 &f) { f.ComboBox_DI->setCurrentIndex(1); return f.Button_Send_DI; },
                 Qt::Key_Space, "DI1\r"},
        KeyCase {"Return in the RT edit", [](TForm1 &f) { f.Edit_RT->setText("Hello"); return f.Edit_RT; },
                 Qt::Key_Return, "RTHello\r"},
        KeyCase {"Enter in the PI edit", [](TForm1 &f) { f.Edit_PI->setText("ABCD"); return f.Edit_PI; },
                 Qt::Key_Enter, "PI171,205\r"},
        KeyCase {"Return in the PI edit holding more than its limit after an edit",
                 [](TForm1 &f) {
                     f.Edit_PI->setText("ABCDEF");
                     f.Edit_PI->end(false);
                     QTest::keyClick(f.Edit_PI, Qt::Key_Backspace);
                     return f.Edit_PI;
                 },
                 Qt::Key_Return, "PI2748,222\r"},
        KeyCase {"Return in the scrolling PS edit",
                 [](TForm1 &f) { f.Edit_Scrolling_PS->setText("ON AIR"); return f.Edit_Scrolling_PS; },
                 Qt::Key_Return, "PSON AIR\rDS2,1\r"},
        KeyCase {"Return in a PS page",
                 [](TForm1 &f) {
                     f.PageControl_PS->setCurrentIndex(1);
                     for (auto *page : f.Edit_PS_Page)
                         page->clear();
                     f.Edit_PS_Page[2]->setText("RADIO");
                     return f.Edit_PS_Page[2];
                 },
                 Qt::Key_Return, "PSRADIO   \rDS2,8\r"}));

TEST(Keys, ReturnOnADisabledSendAfSendsNothing)
{
    RecordingTransport ports;
    WindowUnderTest window({.transportFor = ports.factory()});
    window.usePort("/dev/ttyS9");
    window->ComboBox_Device->setCurrentIndex(0);
    ASSERT_FALSE(window->Button_Send_AF->isEnabled());
    QTest::keyClick(window->Button_Send_AF, Qt::Key_Return);
    ASSERT_TRUE(window.waitForSends());
    EXPECT_TRUE(ports.cycles().empty());
}

// The controls Tab visits, from `first` to `last`, by their names.
QStringList tabSequence(QWidget *first, QWidget *last)
{
    QStringList names;
    for (QWidget *w = first; w; w = w->nextInFocusChain()) {
        const bool reachable = (w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled();
        if (w == first || (reachable && !w->objectName().isEmpty() && !w->objectName().startsWith("qt_") &&
                           !isPartOfAList(w)))
            names << w->objectName();
        if (w == last)
            break;
    }
    return names;
}

TEST(Keys, TabVisitsTheShownPsPageBeforeTheSpeedAndSendPs)
{
    WindowUnderTest window;
    TForm1 &f = window.form();
    EXPECT_EQ(tabSequence(f.PageControl_PS, f.ComboBox_PI),
              QStringList({"PageControl_PS", "Edit_Scrolling_PS", "CheckBox_PS_Rolling",
                           "ComboBox_PS_Speed", "Button_Send_PS", "ComboBox_PI"}));
    f.PageControl_PS->setCurrentIndex(1);
    f.ComboBox_Device->setCurrentIndex(0); // pages 7 to 10 disabled
    EXPECT_EQ(tabSequence(f.PageControl_PS, f.ComboBox_PI),
              QStringList({"PageControl_PS", "Edit_PS_Page1", "Edit_PS_Page2", "Edit_PS_Page3",
                           "Edit_PS_Page4", "Edit_PS_Page5", "Edit_PS_Page6", "ComboBox_PS_Speed",
                           "Button_Send_PS", "ComboBox_PI"}));
}

TEST(Lists, OpenWideEnoughToShowEveryEntryWhole)
{
    const QString longPort = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    WindowUnderTest window({.ports = {longPort, "/dev/ttyS0"}});
    TForm1 &f = window.form();
    for (QComboBox *list : {f.ComboBox_PI, f.ComboBox_Device, f.ComboBox_DI, f.ComboBox_PS_Speed,
                            f.ComboBox_AF_Nb, f.ComboBox_AF_Local,
                            static_cast<QComboBox *>(f.ComboBox_ComPort)}) {
        SCOPED_TRACE(list->objectName().toStdString());
        list->showPopup();
        QAbstractItemView *view = list->view();
        ASSERT_TRUE(view->isVisible());
        for (int i = 0; i < list->count(); ++i) {
            const QModelIndex entry = view->model()->index(i, 0);
            EXPECT_LE(view->sizeHintForIndex(entry).width(), view->viewport()->width())
                << list->itemText(i).toStdString();
        }
        list->hidePopup();
    }
}

} // namespace
