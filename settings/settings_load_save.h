#pragma once

// Copies the window's settings from "koltar.ini" into its controls and back,
// driven by one table of keys so that no key is spelled twice.

#include <QString>
#include <variant>
#include <vector>

class QCheckBox;
class QComboBox;
class QTabWidget;
class TypingLimitedEdit;

namespace settings_form {
// A list whose stored text selects the matching entry, or clears the list.
struct SelectByEntry {
    QComboBox *list;
};
// A list that shows the stored text and selects the entry equal to it, if any.
// A stored `oldText` (an entry's former spelling) stands for `newText`.
struct ListText {
    QComboBox *list;
    QString oldText = {};
    QString newText = {};
};
// A tab control whose stored text is the caption of its current tab.
struct TabCaption {
    QTabWidget *tabs;
};
struct Text {
    TypingLimitedEdit *edit;
};
struct Tick {
    QCheckBox *box;
};
} // namespace settings_form

struct SettingsRow {
    const char *section;
    const char *key;
    std::variant<settings_form::SelectByEntry, settings_form::ListText, settings_form::TabCaption,
                 settings_form::Text, settings_form::Tick>
        control;
};

// Throws SettingsError when the file exists but cannot be read, or at the
// first stored tick that is no boolean; the rows above it are applied.
void loadSettings(const std::vector<SettingsRow> &rows, const QString &path);
// Throws SettingsError when the file cannot be read or written; the stored
// file is then left as it was.
void saveSettings(const std::vector<SettingsRow> &rows, const QString &path);
