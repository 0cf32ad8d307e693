// The window adapts to the encoder model, the rolling mode and the AF count.

#include "app/typing_limited_edit.h"
#include "app/unit1.h"
#include "commands/model_limits.h"
#include "platform/utf8_cut.h"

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
    const ModelLimits limits = modelLimits(ComboBox_Device->currentIndex());
    const bool takesAf = limits.alternativeFrequencies > 0;
    if (CheckBox_PS_Rolling->isChecked()) {
        const int limit = limits.rollingPsBytes;
        const QByteArray text = Edit_Scrolling_PS->text().toUtf8();
        if (text.size() > limit)
            Edit_Scrolling_PS->setText(QString::fromUtf8(utf8Prefix(text, limit)));
        Edit_Scrolling_PS->setTypingLimit(limit);
    } else {
        Edit_Scrolling_PS->setTypingLimit(limits.scrollingPsBytes);
    }
    CheckBox_PS_Rolling->setText(QStringLiteral("Rolling mode (limited to %1 chars)")
                                     .arg(limits.rollingPsBytes));
    for (std::size_t page = 6; page < Edit_PS_Page.size(); ++page)
        Edit_PS_Page[page]->setEnabled(static_cast<int>(page) < limits.psPages);
    ComboBox_AF_Nb->setEnabled(takesAf);
    Label_AF_Nb->setEnabled(takesAf);
    Button_Send_AF->setEnabled(takesAf);
    const int count = ComboBox_AF_Nb->currentIndex();
    ComboBox_AF_Local->setEnabled(takesAf && count > 0);
    Label_AF_Local->setEnabled(takesAf && count > 0);
    for (int i = 0; i < 6; ++i) {
        ComboBox_AF[i]->setEnabled(takesAf && count > i);
        Label_AF[i]->setEnabled(takesAf && count > i);
    }
}
