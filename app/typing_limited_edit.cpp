#include "app/typing_limited_edit.h"

#include <algorithm>

TypingLimitedEdit::TypingLimitedEdit(QWidget *parent) : QLineEdit(parent)
{
    connect(this, &QLineEdit::textChanged, this,
            [this](const QString &text) { fitMaxLength(text.size()); });
}

void TypingLimitedEdit::setTypingLimit(int limit)
{
    m_limit = limit;
    fitMaxLength(text().size());
}

void TypingLimitedEdit::setText(const QString &text)
{
    fitMaxLength(text.size());
    QLineEdit::setText(text);
}

void TypingLimitedEdit::fitMaxLength(qsizetype textLength)
{
    setMaxLength(std::max<int>(m_limit, static_cast<int>(textLength)));
}
