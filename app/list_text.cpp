/*
 * Keeps an editable list's text and selection in step from both sides. The operator's typing comes
 * through a handler on the line edit, the program's own changes through setListText() and
 * selectByEntry(). They look the entry up with findEntry(), which tries the text first and then,
 * in a list marked by a property, the frequency.
 */
#include "app/list_text.h"

#include "commands/value_tables.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollBar>

namespace koltar {

namespace {

const char frequencyListProperty[] = "koltarFrequencyList";

int findFrequency(const QComboBox *list, const QString &text)
{
    const std::optional<int> code = frequencyCode(text);
    // Without this, an entry that has no code either would compare equal to a text that is no
    // frequency.
    if (!code)
        return -1;
    for (int i = 0; i < list->count(); ++i) {
        if (frequencyCode(list->itemText(i)) == code)
            return i;
    }
    return -1;
}

} // namespace

void makeEditableList(QComboBox *list, ListEntries entries)
{
    list->setProperty(frequencyListProperty, entries == ListEntries::Frequencies);
    list->setEditable(true);
    list->setInsertPolicy(QComboBox::NoInsert);
    // Inline completion would change the text under the operator's hands.
    list->setCompleter(nullptr);
    QObject::connect(list->lineEdit(), &QLineEdit::textEdited, list, [list](const QString &text) {
        const int entry = findEntry(list, text);
        if (entry == list->currentIndex())
            return;
        // setCurrentIndex() writes the entry's text, or nothing for -1, into the line edit.
        // Putting back the typed text and cursor lets "jazz music" select "Jazz Music" and stay as
        // typed.
        const int cursor = list->lineEdit()->cursorPosition();
        list->setCurrentIndex(entry);
        list->setEditText(text);
        list->lineEdit()->setCursorPosition(cursor);
    });
}

int findEntry(const QComboBox *list, const QString &text)
{
    for (int i = 0; i < list->count(); ++i) {
        if (list->itemText(i).compare(text, Qt::CaseInsensitive) == 0)
            return i;
    }
    return list->property(frequencyListProperty).toBool() ? findFrequency(list, text) : -1;
}

void fitPopupToEntries(QComboBox *list)
{
    QAbstractItemView *view = list->view();
    const int frame = 2 * view->frameWidth();
    // Past maxVisibleItems() entries a scroll bar takes part of the width, so its own is added.
    const int scrollBar = list->count() > list->maxVisibleItems()
        ? view->verticalScrollBar()->sizeHint().width()
        : 0;
    view->setMinimumWidth(view->sizeHintForColumn(0) + frame + scrollBar);
}

void setListText(QComboBox *list, const QString &text)
{
    if (list->currentText() == text)
        return;
    // The index goes first, since setting it overwrites the shown text.
    list->setCurrentIndex(findEntry(list, text));
    list->setEditText(text);
}

void selectByEntry(QComboBox *list, const QString &text)
{
    if (list->currentIndex() < 0)
        return;
    const int entry = findEntry(list, text);
    list->setCurrentIndex(entry);
    if (entry < 0)
        list->setEditText(QString());
}

} // namespace koltar
