#pragma once

#include <QLineEdit>

// A single-line edit whose length limit restricts typing only: text set from
// code is never cut, and the operator can still delete from a longer text but
// not make it longer. (QLineEdit's own maxLength cuts text set from code.)
// Set text through this class, never through a QLineEdit pointer.
class TypingLimitedEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit TypingLimitedEdit(QWidget *parent = nullptr);

    void setTypingLimit(int limit);
    int typingLimit() const { return m_limit; }
    void setText(const QString &text);

private:
    void fitMaxLength(qsizetype textLength);

    int m_limit = 32767;
};
