#pragma once

#include <QLineEdit>

namespace koltar {

// A single-line edit whose length limit restricts typing and pasting only:
// text set from code, through this class or a QLineEdit pointer, is never cut.
// The operator can still delete from a longer text, or paste over part of it,
// as long as the result is no longer than before. (QLineEdit's own maxLength
// cuts text set from code.)
class TypingLimitedEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit TypingLimitedEdit(QWidget *parent = nullptr);

    void setTypingLimit(int limit);
    int typingLimit() const { return m_limit; }

private:
    class LengthValidator;

    int m_limit = 32767;
    qsizetype m_lengthBeforeEdit = 0;
};

} // namespace koltar
