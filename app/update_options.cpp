// The window adapts to the encoder model, the rolling mode and the AF count.

#include "app/typing_limited_edit.h"
#include "app/unit1.h"
#include "commands/utf8_cut.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

using namespace koltar;

// Model-dependent options ------------------------------------------------------

void TForm1::CheckBox_PS_RollingChange()
{
    if (!m_optionsHeld)
        UpdateOptions();
}

void TForm1::ComboBox_DeviceChange()
{
    if (!m_optionsHeld)
        UpdateOptions();
}

void TForm1::ComboBox_AF_NbChange()
{
    if (!m_optionsHeld)
        UpdateOptions();
}

void TForm1::UpdateOptions()
{
    const bool firstModel = ComboBox_Device->currentIndex() == 0;
    if (CheckBox_PS_Rolling->isChecked()) {
        const int limit = firstModel ? 24 : 56;
        const QByteArray text = Edit_Scrolling_PS->text().toUtf8();
        if (text.size() > limit)
            Edit_Scrolling_PS->setText(QString::fromUtf8(utf8Prefix(text, limit)));
        Edit_Scrolling_PS->setTypingLimit(limit);
    } else {
        Edit_Scrolling_PS->setTypingLimit(firstModel ? 32 : 64);
    }
    CheckBox_PS_Rolling->setText(firstModel ? QStringLiteral("Rolling mode (limited to 24 chars)")
                                            : QStringLiteral("Rolling mode (limited to 56 chars)"));
    for (std::size_t page = 6; page < Edit_PS_Page.size(); ++page)
        Edit_PS_Page[page]->setEnabled(!firstModel);
    ComboBox_AF_Nb->setEnabled(!firstModel);
    Label_AF_Nb->setEnabled(!firstModel);
    Button_Send_AF->setEnabled(!firstModel);
    const int count = ComboBox_AF_Nb->currentIndex();
    ComboBox_AF_Local->setEnabled(!firstModel && count > 0);
    Label_AF_Local->setEnabled(!firstModel && count > 0);
    for (int i = 0; i < 6; ++i) {
        ComboBox_AF[i]->setEnabled(!firstModel && count > i);
        Label_AF[i]->setEnabled(!firstModel && count > i);
    }
}
