#include "app/list_text.h"

#include <QComboBox>
#include <QLineEdit>

namespace koltar {

void makeEditableList(QComboBox *list)
{
    list->setEditable(true);
    list->setInsertPolicy(QComboBox::NoInsert);
    // Inline completion would change the text under the operator's hands.
    list->setCompleter(nullptr);
    QObject::connect(list->lineEdit(), &QLineEdit::textEdited, list, [list](const QString &text) {
        const int entry = findEntryIgnoringCase(list, text);
        if (entry == list->currentIndex())
            return;
        const int cursor = list->lineEdit()->cursorPosition();
        list->setCurrentIndex(entry);
        list->setEditText(text);
        list->lineEdit()->setCursorPosition(cursor);
    });
}

int findEntryIgnoringCase(const QComboBox *list, const QString &text)
{
    for (int i = 0; i < list->count(); ++i) {
        if (list->itemText(i).compare(text, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

void setListText(QComboBox *list, const QString &text)
{
    if (list->currentText() == text)
        return;
    list->setCurrentIndex(findEntryIgnoringCase(list, text));
    list->setEditText(text);
}

void selectByEntry(QComboBox *list, const QString &text)
{
    if (list->currentIndex() < 0)
        return;
    const int entry = findEntryIgnoringCase(list, text);
    list->setCurrentIndex(entry);
    if (entry < 0)
        list->setEditText(QString());
}

} // namespace koltar
