// What a screen reader, a test script and the keyboard need of the window: each
// control's design name as its object name, a name for every field that says
// what it holds, labels tied to their fields, and Return pressing the buttons.

#include "app/port_box.h"
#include "app/on_air_line.h"
#include "app/send_line.h"
#include "app/typing_limited_edit.h"
#include "app/unit1.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

void TForm1::makeAccessible()
{
    const auto name = [](QObject *control, const QString &objectName) {
        control->setObjectName(objectName);
    };
    name(this, QStringLiteral("Form1"));
    const std::pair<QObject *, const char *> designNames[] = {
        {Label_Titre, "Label_Titre"},
        {Image_Logo, "Image_Logo"},
        {Button_Exit, "Button_Exit"},
        {Timer1, "Timer1"},
        {GroupBox_PS, "GroupBox_PS"},
        {PageControl_PS, "PageControl_PS"},
        {TabSheet_ScrollingPS, "TabSheet_ScrollingPS"},
        {Edit_Scrolling_PS, "Edit_Scrolling_PS"},
        {CheckBox_PS_Rolling, "CheckBox_PS_Rolling"},
        {TabSheet_PagePS, "TabSheet_PagePS"},
        {Label_PS_Speed, "Label_PS_Speed"},
        {ComboBox_PS_Speed, "ComboBox_PS_Speed"},
        {Button_Send_PS, "Button_Send_PS"},
        {GroupBox_RT, "GroupBox_RT"},
        {Edit_RT, "Edit_RT"},
        {Button_Send_RT, "Button_Send_RT"},
        {GroupBox_Program, "GroupBox_Program"},
        {Label_DI, "Label_DI"},
        {ComboBox_DI, "ComboBox_DI"},
        {Button_Send_DI, "Button_Send_DI"},
        {Label_PT, "Label_PT"},
        {ComboBox_PI, "ComboBox_PI"},
        {Button_Send_PT, "Button_Send_PT"},
        {CheckBox_TA, "CheckBox_TA"},
        {CheckBox_TP, "CheckBox_TP"},
        {CheckBox_MS, "CheckBox_MS"},
        {Label_PI, "Label_PI"},
        {Edit_PI, "Edit_PI"},
        {Button_Send_PI, "Button_Send_PI"},
        {GroupBox_Time, "GroupBox_Time"},
        {Panel_TI, "Panel_TI"},
        {CheckBox_TI, "CheckBox_TI"},
        {GroupBox_AF, "GroupBox_AF"},
        {Label_AF_Nb, "Label_AF_Nb"},
        {ComboBox_AF_Nb, "ComboBox_AF_Nb"},
        {Label_AF_Local, "Label_AF_Local"},
        {ComboBox_AF_Local, "ComboBox_AF_Local"},
        {Button_Send_AF, "Button_Send_AF"},
        {GroupBox_Setup, "GroupBox_Setup"},
        {Label_Serial_Port, "Label_Serial_Port"},
        {ComboBox_ComPort, "ComboBox_ComPort"},
        {ComboBox_Device, "ComboBox_Device"},
        {GroupBox_memory, "GroupBox_memory"},
        {Button_Memory_Recall, "Button_Memory_Recall"},
        {Button_Memory_Store, "Button_Memory_Store"},
        {SendLine_Status, "SendLine_Status"},
        {OnAirLine_Status, "OnAirLine_Status"},
    };
    for (const auto &[control, objectName] : designNames)
        name(control, QString::fromLatin1(objectName));
    for (int i = 0; i < 10; ++i)
        name(Edit_PS_Page[i], QStringLiteral("Edit_PS_Page%1").arg(i + 1));
    for (int i = 0; i < 6; ++i) {
        name(Label_AF[i], QStringLiteral("Label_AF_%1").arg(i + 1));
        name(ComboBox_AF[i], QStringLiteral("ComboBox_AF_%1").arg(i + 1));
    }

    // A screen reader would otherwise name a field after its group ("Setup" twice).
    const std::pair<QWidget *, const char *> fieldNames[] = {
        {Edit_Scrolling_PS, "PS text"},
        {ComboBox_PS_Speed, "PS speed"},
        {Edit_RT, "Radiotext"},
        {ComboBox_DI, "Decoder identification"},
        {ComboBox_PI, "Programme type"},
        {Edit_PI, "PI (hexa)"},
        {ComboBox_AF_Nb, "Number of AF"},
        {ComboBox_AF_Local, "Local frequency"},
        {ComboBox_ComPort, "Serial port"},
        {ComboBox_Device, "Encoder model"},
    };
    for (const auto &[field, accessibleName] : fieldNames)
        field->setAccessibleName(QString::fromLatin1(accessibleName));
    // On Linux Qt names a list by its shown text and its label through the buddy
    // relation; the model list has no label, so its description says what it is.
    ComboBox_Device->setAccessibleDescription(ComboBox_Device->accessibleName());
    for (int i = 0; i < 10; ++i)
        Edit_PS_Page[i]->setAccessibleName(QStringLiteral("PS page %1").arg(i + 1));
    for (int i = 0; i < 6; ++i)
        ComboBox_AF[i]->setAccessibleName(QStringLiteral("AF %1").arg(i + 1));

    const std::pair<QLabel *, QWidget *> buddies[] = {
        {Label_PS_Speed, ComboBox_PS_Speed}, {Label_DI, ComboBox_DI},
        {Label_PT, ComboBox_PI},             {Label_PI, Edit_PI},
        {Label_AF_Nb, ComboBox_AF_Nb},       {Label_AF_Local, ComboBox_AF_Local},
        {Label_Serial_Port, ComboBox_ComPort},
    };
    for (const auto &[label, field] : buddies)
        label->setBuddy(field);
    for (int i = 0; i < 6; ++i)
        Label_AF[i]->setBuddy(ComboBox_AF[i]);

    // Return and Enter press a focused button, as Space does.
    for (QPushButton *button : findChildren<QPushButton *>())
        button->setAutoDefault(true);
    // Return in an edit presses its group's Send button.
    const std::pair<QLineEdit *, QPushButton *> sendOnReturn[] = {
        {Edit_RT, Button_Send_RT},
        {Edit_PI, Button_Send_PI},
        {Edit_Scrolling_PS, Button_Send_PS},
    };
    for (const auto &[edit, button] : sendOnReturn)
        connect(edit, &QLineEdit::returnPressed, button, &QPushButton::click);
    for (TypingLimitedEdit *page : Edit_PS_Page)
        connect(page, &QLineEdit::returnPressed, Button_Send_PS, &QPushButton::click);
}
