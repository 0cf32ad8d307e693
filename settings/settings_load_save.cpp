/*
 * Moves values between an INI file and window controls, one row of the table at a time; the kind
 * of control a row holds picks the conversion through std::visit. Load and save both start by
 * parsing the whole file, with a missing file taken as an empty document. A save edits that parsed
 * document and writes it back whole, so keys without a row survive.
 */
#include "settings/settings_load_save.h"

#include "app/list_text.h"
#include "app/typing_limited_edit.h"
#include "settings/ini_document.h"
#include "settings/settings_file.h"

#include <QCheckBox>
#include <QComboBox>
#include <QTabWidget>

namespace {

template <class... Ts>
struct overloaded : Ts... {
    using Ts::operator()...;
};

IniDocument readDocument(const QString &path)
{
    const std::optional<QByteArray> content = readSettingsFile(path);
    return IniDocument::parse(content.value_or(QByteArray()));
}

// A missing key is applied as empty text or an unticked box, so a load also resets controls the
// file says nothing about.
void applyStoredValue(const SettingsRow &row, const std::optional<QByteArray> &stored)
{
    const QString text = QString::fromUtf8(stored.value_or(QByteArray()));
    std::visit(overloaded {
                   [&](const settings_form::SelectByEntry &form) { selectByEntry(form.list, text); },
                   [&](const settings_form::ListText &form) {
                       // An empty oldText turns the renaming off; without that test a missing key,
                       // read as empty text, would match it.
                       const bool renamed = !form.oldText.isEmpty() &&
                                            text.compare(form.oldText, Qt::CaseInsensitive) == 0;
                       setListText(form.list, renamed ? form.newText : text);
                   },
                   [&](const settings_form::TabCaption &form) {
                       // The first tab is the fallback when no caption matches; of several equal
                       // captions the last one wins.
                       int current = 0;
                       for (int tab = 0; tab < form.tabs->count(); ++tab) {
                           if (form.tabs->tabText(tab) == text)
                               current = tab;
                       }
                       form.tabs->setCurrentIndex(current);
                   },
                   [&](const settings_form::Text &form) { form.edit->setText(text); },
                   [&](const settings_form::Tick &form) {
                       // Ticking runs the box's change handler, as a click would.
                       form.box->setChecked(parseBoolean(stored.value_or("false")));
                   },
               },
               row.control);
}

QByteArray currentValue(const SettingsRow &row)
{
    return std::visit(
        overloaded {
            [](const settings_form::SelectByEntry &form) { return form.list->currentText().toUtf8(); },
            [](const settings_form::ListText &form) { return form.list->currentText().toUtf8(); },
            [](const settings_form::TabCaption &form) {
                return form.tabs->tabText(form.tabs->currentIndex()).toUtf8();
            },
            [](const settings_form::Text &form) { return form.edit->text().toUtf8(); },
            [](const settings_form::Tick &form) { return booleanText(form.box->isChecked()); },
        },
        row.control);
}

} // namespace

void loadSettings(const std::vector<SettingsRow> &rows, const QString &path)
{
    const IniDocument document = readDocument(path);
    for (const SettingsRow &row : rows)
        applyStoredValue(row, document.value(row.section, row.key));
}

void saveSettings(const std::vector<SettingsRow> &rows, const QString &path)
{
    IniDocument document = readDocument(path);
    for (const SettingsRow &row : rows) {
        const QByteArray value = currentValue(row);
        // A text the operator left as it was loaded keeps its stored bytes,
        // even where they were no valid UTF-8.
        const std::optional<QByteArray> stored = document.value(row.section, row.key);
        // A stored byte FF decodes to U+FFFD, which encodes as EF BF BD; a control still showing
        // that character compares equal, so the FF stays. Ticks skip this test: a stored 1 is
        // written back as "True".
        if (stored && !std::holds_alternative<settings_form::Tick>(row.control) &&
            QString::fromUtf8(*stored).toUtf8() == value)
            continue;
        document.setValue(row.section, row.key, value);
    }
    writeSettingsFile(path, document.serialize());
}
