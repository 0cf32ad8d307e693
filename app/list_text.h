#pragma once

// The editable drop-down lists of the window. Their shown text and their
// selected entry are kept in step the way the operator expects: the selected
// entry is the first one equal to the shown text ignoring letter case, or none.

#include <QString>

class QComboBox;

namespace koltar {

enum class ListEntries {
    Texts,
    // Frequencies in MHz: "99.1" and "99,1" both take the entry "99.1" or "99,1",
    // and "98.0" takes "98", whatever the decimal separator of the entries.
    Frequencies,
};

// Editable, never adds typed text as an entry, and typing selects the matching entry.
void makeEditableList(QComboBox *list, ListEntries entries = ListEntries::Texts);

// The first entry equal to `text` ignoring case; in a frequency list, else the
// first entry of the same frequency.
int findEntry(const QComboBox *list, const QString &text);

// The list opens wide enough to show every entry whole, whatever the list's own width.
void fitPopupToEntries(QComboBox *list);

// Shows `text` as given and selects the first entry equal to it ignoring case, or none.
void setListText(QComboBox *list, const QString &text);

// Selects the first entry equal to `text` ignoring case and shows that entry's
// text; with no such entry the selection is cleared and the text emptied, except
// that a list with no selection to begin with is left as it is.
void selectByEntry(QComboBox *list, const QString &text);

} // namespace koltar
