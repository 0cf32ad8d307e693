// The window's design: every control with its caption, initial text, place and size.

#include "app/list_text.h"
#include "app/logo.h"
#include "app/port_box.h"
#include "app/on_air_line.h"
#include "app/send_line.h"
#include "app/typing_limited_edit.h"
#include "app/unit1.h"
#include "koltar_version.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

using namespace koltar;

namespace {

// Sets the control's place in its parent's coordinates and returns the same pointer with its
// concrete type, so that creation, placing and assignment to a typed member fit in one expression.
template <typename Control>
Control *place(Control *control, int left, int top, int width, int height)
{
    control->setGeometry(left, top, width, height);
    return control;
}

QLabel *label(QWidget *parent, const QString &caption, int left, int top, int width = 60)
{
    return place(new QLabel(caption, parent), left, top, width, 16);
}

QPushButton *button(QWidget *parent, const QString &caption, int left, int top, int width = 75)
{
    return place(new QPushButton(caption, parent), left, top, width, 26);
}

// Builds an editable list of type List, which lets the port list be a PortBox while the others
// stay plain QComboBox. No entries are added here, so the initial text is shown with nothing
// selected.
template <typename List = QComboBox>
List *list(QWidget *parent, const QString &initialText, int left, int top, int width,
           ListEntries entries = ListEntries::Texts)
{
    auto *combo = place(new List(parent), left, top, width, 24);
    makeEditableList(combo, entries);
    // Needs the list to be editable already: without a line edit setEditText() has nowhere to put
    // the text.
    combo->setEditText(initialText);
    return combo;
}

// `limit` goes to setTypingLimit(): 32 for the scrolling PS, 8 for a PS page, 64 for the radiotext
// and 4 for the PI.
TypingLimitedEdit *edit(QWidget *parent, const QString &initialText, int limit, int left,
                        int top, int width)
{
    auto *line = place(new TypingLimitedEdit(parent), left, top, width, 24);
    line->setTypingLimit(limit);
    line->setText(initialText);
    return line;
}

QGroupBox *group(QWidget *parent, const QString &caption, int left, int top, int width,
                 int height)
{
    return place(new QGroupBox(caption, parent), left, top, width, height);
}

} // namespace

// Creates the controls at fixed pixel positions with no layout, so resizing the window moves none
// of them. Positions are relative to the parent: Send PS at 272, 173 in a group at 8, 32 lies at
// 280, 205 in the window. The controls are owned through their parents and go with the window.
// This must run before makeAccessible(), which uses these pointers.
void TForm1::buildDesign()
{
    setWindowTitle(QStringLiteral("Form1"));
    setWindowIcon(QIcon(drawLogo(64)));
    move(436, 156);
    // The designed area, and the send line under it.
    constexpr int sendLineHeight = 22;
    // 550 high: the send line starts at 528, just where the designed area ends.
    resize(620, 528 + sendLineHeight);

    Label_Titre = place(new QLabel(this), 8, 8, 425, 21);
    // KOLTAR_VERSION is joined to the text at compile time, so it must be a string literal itself.
    Label_Titre->setText(QStringLiteral("KOLTAR control software \u2014 Qt panel " KOLTAR_VERSION));
    QFont titleFont(QStringLiteral("MS Sans Serif"));
    titleFont.setBold(true);
    // A size in pixels keeps the title in step with its box of 21 pixels whatever the screen's
    // font resolution.
    titleFont.setPixelSize(16);
    Label_Titre->setFont(titleFont);

    Image_Logo = place(new QLabel(this), 498, 8, 89, 89);
    Image_Logo->setPixmap(drawLogo(89));
    Image_Logo->setAlignment(Qt::AlignCenter);

    // PS: the tab control over the group's width, the speed row under it.
    GroupBox_PS = group(this, QStringLiteral("PS"), 8, 32, 362, 208);
    PageControl_PS = place(new QTabWidget(GroupBox_PS), 8, 20, 346, 146);
    // Made without a parent because addTab() hands the page to the tab widget, which then owns it.
    TabSheet_ScrollingPS = new QWidget;
    PageControl_PS->addTab(TabSheet_ScrollingPS, QStringLiteral("Scrolling PS"));
    Edit_Scrolling_PS = edit(TabSheet_ScrollingPS, QStringLiteral("This is an example of PS scrolli"),
                             32, 8, 12, 326);
    CheckBox_PS_Rolling = place(new QCheckBox(QStringLiteral("Rolling mode (limited to 24 chars)"),
                                              TabSheet_ScrollingPS),
                                8, 46, 326, 22);
    TabSheet_PagePS = new QWidget;
    PageControl_PS->addTab(TabSheet_PagePS, QStringLiteral("Page PS"));
    for (int page = 0; page < 10; ++page) {
        // Four pages a row, 82 apart across and 32 down: page index 9 has 9 % 4 = 1 and 9 / 4 = 2,
        // so Page 10 stands at 90, 76.
        Edit_PS_Page[page] = edit(TabSheet_PagePS, QStringLiteral("Page %1").arg(page + 1), 8,
                                  8 + (page % 4) * 82, 12 + (page / 4) * 32, 76);
    }
    Label_PS_Speed = label(GroupBox_PS, QStringLiteral("Speed"), 10, 178, 44);
    ComboBox_PS_Speed = list(GroupBox_PS, QStringLiteral("select"), 56, 174, 110);
    Button_Send_PS = button(GroupBox_PS, QStringLiteral("Send PS"), 272, 173, 82);

    GroupBox_RT = group(this, QStringLiteral("RT"), 8, 240, 362, 80);
    Edit_RT = edit(GroupBox_RT, QStringLiteral("This is an example of radiotext"), 64, 8, 20, 346);
    Button_Send_RT = button(GroupBox_RT, QStringLiteral("Send RT"), 272, 48, 82);

    // Program: rows DI, PT, the flags, PI; label left, field middle, button right.
    GroupBox_Program = group(this, QStringLiteral("Program"), 376, 104, 240, 160);
    Label_DI = label(GroupBox_Program, QStringLiteral("DI"), 8, 28, 56);
    ComboBox_DI = list(GroupBox_Program, QStringLiteral("select"), 66, 24, 92);
    Button_Send_DI = button(GroupBox_Program, QStringLiteral("Send DI"), 162, 23, 70);
    Label_PT = label(GroupBox_Program, QStringLiteral("PT"), 8, 60, 56);
    // Despite its name this is the programme type list, in the PT row beside Send PT; the PI code
    // is typed in Edit_PI.
    ComboBox_PI = list(GroupBox_Program, QStringLiteral("select"), 66, 56, 92);
    Button_Send_PT = button(GroupBox_Program, QStringLiteral("Send PT"), 162, 55, 70);
    CheckBox_TA = place(new QCheckBox(QStringLiteral("TA"), GroupBox_Program), 8, 88, 56, 22);
    CheckBox_TP = place(new QCheckBox(QStringLiteral("TP"), GroupBox_Program), 66, 88, 56, 22);
    CheckBox_MS = place(new QCheckBox(QStringLiteral("MS"), GroupBox_Program), 124, 88, 56, 22);
    Label_PI = label(GroupBox_Program, QStringLiteral("PI (hexa)"), 8, 124, 58);
    Edit_PI = edit(GroupBox_Program, QStringLiteral("F000"), 4, 66, 120, 92);
    Button_Send_PI = button(GroupBox_Program, QStringLiteral("Send PI"), 162, 119, 70);

    GroupBox_Time = group(this, QStringLiteral("Time"), 376, 272, 240, 48);
    Panel_TI = place(new QFrame(GroupBox_Time), 10, 26, 10, 10);
    // A plain QFrame leaves its background to the parent; filling it makes the Window colour set
    // below show as a black square of 10 by 10.
    Panel_TI->setAutoFillBackground(true);
    QPalette black = Panel_TI->palette();
    black.setColor(QPalette::Window, Qt::black);
    Panel_TI->setPalette(black);
    CheckBox_TI = place(new QCheckBox(QStringLiteral("Send TI"), GroupBox_Time), 28, 20, 120, 22);

    // AF: two rows of labelled lists; the send button at the right end.
    GroupBox_AF = group(this, QStringLiteral("AF"), 8, 320, 608, 112);
    Label_AF_Nb = label(GroupBox_AF, QStringLiteral("Nb AF"), 8, 20);
    ComboBox_AF_Nb = list(GroupBox_AF, QStringLiteral("ComboBox_AF_Nb"), 8, 36, 64);
    Label_AF_Local = label(GroupBox_AF, QStringLiteral("Local"), 80, 20);
    ComboBox_AF_Local = list(GroupBox_AF, QStringLiteral("ComboBox_AF_Local"), 80, 36, 80,
                             ListEntries::Frequencies);
    for (int i = 0; i < 6; ++i) {
        // Three to a row, 88 apart, with the second row 44 lower: i = 4 gives left 168 + 88 = 256
        // and top 64, and its list goes 16 below the label's top, at 80.
        const int left = 168 + (i % 3) * 88;
        const int top = i < 3 ? 20 : 64;
        Label_AF[i] = label(GroupBox_AF, QStringLiteral("AF %1").arg(i + 1), left, top);
        ComboBox_AF[i] = list(GroupBox_AF, QStringLiteral("ComboBox_AF_%1").arg(i + 1), left,
                              top + 16, 80, ListEntries::Frequencies);
    }
    Button_Send_AF = button(GroupBox_AF, QStringLiteral("Send AF"), 520, 79, 80);

    GroupBox_Setup = group(this, QStringLiteral("Setup"), 8, 432, 362, 64);
    Label_Serial_Port = label(GroupBox_Setup, QStringLiteral("Serial Port"), 8, 18, 120);
    // A PortBox instead of a plain list, for it can keep an entry for a stored port that is not
    // connected.
    ComboBox_ComPort = list<PortBox>(GroupBox_Setup, QStringLiteral("select"), 8, 34, 180);
    ComboBox_Device = list(GroupBox_Setup, QStringLiteral("select"), 196, 34, 158);

    GroupBox_memory = group(this, QStringLiteral("Memory functions - be careful"), 376, 432, 240, 64);
    Button_Memory_Recall = button(GroupBox_memory, QStringLiteral("Recall Memory"), 14, 28, 100);
    Button_Memory_Store = button(GroupBox_memory, QStringLiteral("Store Memory"), 126, 28, 100);

    Button_Exit = place(new QPushButton(QStringLiteral("Exit"), this), 8, 496, 75, 25);

    OnAirLine_Status = place(new OnAirLine(this), 92, 496, 520, 25);
    SendLine_Status = place(new SendLine(this), 8, 528, 604, sendLineHeight);

    Timer1 = new QTimer(this);
    // A coarse timer may fire seconds early on a minute-long interval.
    Timer1->setTimerType(Qt::PreciseTimer);
    // Only the interval is set here; nothing in this method starts the timer.
    Timer1->setInterval(5000);

    // In the PS group the shown page's fields come before the speed list and Send PS.
    QWidget *tabOrder[] = {
        Button_Exit, PageControl_PS, Edit_Scrolling_PS, CheckBox_PS_Rolling, Edit_PS_Page[0],
        Edit_PS_Page[1], Edit_PS_Page[2], Edit_PS_Page[3], Edit_PS_Page[4], Edit_PS_Page[5],
        Edit_PS_Page[6], Edit_PS_Page[7], Edit_PS_Page[8], Edit_PS_Page[9], ComboBox_PS_Speed,
        Button_Send_PS, ComboBox_PI, Button_Send_PT, Button_Send_PI, Edit_PI,
        CheckBox_MS, CheckBox_TP, CheckBox_TA, Button_Send_DI, ComboBox_DI, Edit_RT,
        Button_Send_RT, Button_Send_AF, ComboBox_AF[5], ComboBox_AF[4], ComboBox_AF[3],
        ComboBox_AF[2], ComboBox_AF[1], ComboBox_AF[0], ComboBox_AF_Local, ComboBox_AF_Nb,
        ComboBox_ComPort, ComboBox_Device, Button_Memory_Store, Button_Memory_Recall,
        CheckBox_TI,
    };
    // Each call puts one control directly after the one before it, so the pairs must be set from
    // front to back to form one chain. Controls on the tab page not shown are passed over when
    // tabbing, as hidden widgets take no focus.
    for (std::size_t i = 1; i < std::size(tabOrder); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
}
