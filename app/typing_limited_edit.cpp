#include "app/typing_limited_edit.h"

#include <QValidator>
#include <algorithm>

namespace koltar {

// QLineEdit asks its validator after every change, and takes the text the
// validator returns. Text set from code clears the undo history first, so an
// edit with nothing to undo is no edit of the operator's and is left whole.
class TypingLimitedEdit::LengthValidator : public QValidator
{
public:
    explicit LengthValidator(TypingLimitedEdit *edit) : QValidator(edit), m_edit(edit) {}

    State validate(QString &text, int &cursor) const override
    {
        const qsizetype allowed = std::max<qsizetype>(m_edit->m_limit, m_edit->m_lengthBeforeEdit);
        const qsizetype excess = text.size() - allowed;
        if (excess <= 0 || !m_edit->isUndoAvailable())
            return Acceptable;
        // What was just typed or pasted ends at the cursor: its end is cut, as a
        // length limit cuts a paste.
        if (cursor < excess)
            return Invalid;
        text.remove(cursor - excess, excess);
        cursor -= static_cast<int>(excess);
        return Acceptable;
    }

private:
    TypingLimitedEdit *m_edit;
};

TypingLimitedEdit::TypingLimitedEdit(QWidget *parent) : QLineEdit(parent)
{
    setValidator(new LengthValidator(this));
    connect(this, &QLineEdit::textChanged, this,
            [this](const QString &text) { m_lengthBeforeEdit = text.size(); });
}

void TypingLimitedEdit::setTypingLimit(int limit)
{
    m_limit = limit;
}

} // namespace koltar
#include "moc_typing_limited_edit.cpp"
